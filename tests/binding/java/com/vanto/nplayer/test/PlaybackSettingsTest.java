package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vanto.nplayer.NMediaPlayer;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/** The playback settings an Android developer reaches for: looping, volume. */
class PlaybackSettingsTest {
    NMediaPlayer mp;
    Events events = new Events();

    @BeforeEach
    void setUp() {
        mp = new NMediaPlayer();
        mp.setOnEventListener(events);
        mp.setOnPreparedListener(NMediaPlayer::start);
    }

    @AfterEach
    void tearDown() {
        mp.release();
    }

    /** Times the position went back to the start of the main video. */
    static int wraps(List<Events.Event> all) {
        int wraps = 0;
        int last = -1;
        for (Events.Event e : all) {
            if (e.what != NMediaPlayer.MEDIA_POSITION) continue;
            if (e.arg1 + 1000 < last) wraps++;
            last = e.arg1;
        }
        return wraps;
    }

    /**
     * The pre-roll ads play once, the 3 s main video loops without a completion, and once
     * looping is off the main video completes and the post-roll ad plays once.
     */
    @Test
    void theMainVideoLoopsUntilLoopingIsTurnedOffAndAdsNeverLoop() throws Exception {
        assertFalse(mp.isLooping());
        mp.setLooping(true);
        assertTrue(mp.isLooping());
        mp.setDataSource(Media.playlist());
        mp.addPostADUrl(Media.path("post.mp4"));
        mp.prepareAsync();
        assertNotNull(events.await(NMediaPlayer.MEDIA_STARTED));
        assertNotNull(events.await(e -> wraps(events.all()) >= 2, Events.WAIT_MS), events.codes().toString());
        List<Integer> looping = events.codes();
        assertFalse(looping.contains(NMediaPlayer.MEDIA_MAIN_COMPLETED), looping.toString());
        assertFalse(looping.contains(NMediaPlayer.MEDIA_COMPLETED), looping.toString());
        assertEquals(2, looping.stream().filter(c -> c == NMediaPlayer.MEDIA_AD_COMPLETED).count());

        mp.setLooping(false);
        assertNotNull(events.await(NMediaPlayer.MEDIA_ALL_COMPLETED), events.codes().toString());
        List<Integer> codes = events.codes();
        assertEquals(1, codes.stream().filter(c -> c == NMediaPlayer.MEDIA_MAIN_COMPLETED).count());
        assertEquals(1, codes.stream().filter(c -> c == NMediaPlayer.MEDIA_COMPLETED).count());
        assertEquals(3, codes.stream().filter(c -> c == NMediaPlayer.MEDIA_AD_COMPLETED).count(), codes.toString());
        assertTrue(codes.indexOf(NMediaPlayer.MEDIA_COMPLETED) < codes.lastIndexOf(NMediaPlayer.MEDIA_AD_STARTED));
    }

    /** Milliseconds from the first event `from` after index `after` to the next `to`. */
    static long between(List<Events.Event> all, int from, int to, int nth) {
        int seen = 0;
        for (int i = 0; i < all.size(); i++) {
            if (all.get(i).what != from || seen++ != nth) continue;
            for (int j = i + 1; j < all.size(); j++) {
                if (all.get(j).what == to) return (all.get(j).atNs - all.get(i).atNs) / 1_000_000;
            }
        }
        return -1;
    }

    /** The 3 s main video plays in about 1.5 s at 2.0; the two 2 s pre-roll ads at 1.0. */
    @Test
    void theMainVideoPlaysAtItsSpeedAndAdsAtOne() throws Exception {
        assertEquals(1.0f, mp.getPlaybackSpeed());
        for (float bad : new float[] {0.25f, 2.5f, Float.NaN}) {
            IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> mp.setPlaybackSpeed(bad));
            assertEquals("setPlaybackSpeed: the speed must lie between 0.5 and 2.0", e.getMessage());
        }
        assertEquals(1.0f, mp.getPlaybackSpeed());
        mp.setPlaybackSpeed(2.0f);
        assertEquals(2.0f, mp.getPlaybackSpeed());
        mp.setDataSource(Media.playlist());
        mp.prepareAsync();
        assertNotNull(events.await(NMediaPlayer.MEDIA_ALL_COMPLETED), events.codes().toString());
        List<Events.Event> all = events.all();
        for (int ad = 0; ad < 2; ad++) {
            long ms = between(all, NMediaPlayer.MEDIA_AD_STARTED, NMediaPlayer.MEDIA_AD_COMPLETED, ad);
            assertTrue(ms > 1700, "ad " + ad + " played in " + ms + " ms");
        }
        long main = between(all, NMediaPlayer.MEDIA_STARTED, NMediaPlayer.MEDIA_MAIN_COMPLETED, 0);
        assertTrue(main > 0 && main < 2500, "the main video played in " + main + " ms");
    }

    @Test
    void volumeTakesGainsAndRefusesNaN() throws Exception {
        mp.setVolume(0.5f, 0.25f);
        mp.setVolume(2f, -1f);  // clamped, as Android's player does
        IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> mp.setVolume(Float.NaN, 1f));
        assertEquals("setVolume: a gain is NaN", e.getMessage());
        mp.setDataSource(Media.path("main.mp4"));
        mp.prepareAsync();
        assertNotNull(events.await(NMediaPlayer.MEDIA_STARTED));
        mp.setVolume(0f, 0f);
        assertNotNull(events.await(NMediaPlayer.MEDIA_ALL_COMPLETED));
    }

    /**
     * With the programme's loudness set, each ad comes to onInfo as it starts: its measured
     * loudness, true peak and gain (extra, hundredths), in that order before its onADStarted;
     * the playlist's ads are tones at 1/8 of full scale, near -21.5 LUFS, so each comes down
     * by about 1.5 dB. Targets outside the range are refused; NaN turns it off.
     */
    @Test
    void adLoudnessTellsEachAdsGainThroughOnInfo() throws Exception {
        for (float bad : new float[] {-61f, 0f, Float.POSITIVE_INFINITY}) {
            assertThrows(IllegalArgumentException.class, () -> mp.setAdLoudness(bad));
        }
        mp.setAdLoudness(Float.NaN);
        mp.setAdLoudness(-23f);
        List<int[]> infos = new java.util.concurrent.CopyOnWriteArrayList<>();
        mp.setOnInfoListener((p, what, extra) -> {
            infos.add(new int[] {what, extra});
            return true;
        });
        mp.setDataSource(Media.playlist());
        mp.prepareAsync();
        assertNotNull(events.await(NMediaPlayer.MEDIA_ALL_COMPLETED), events.codes().toString());
        List<Integer> gains = new ArrayList<>();
        List<Integer> order = new ArrayList<>();
        for (int[] info : infos) {
            if (info[0] == NMediaPlayer.MEDIA_AD_LOUDNESS_GAIN) gains.add(info[1]);
            if (info[0] >= NMediaPlayer.MEDIA_AD_LOUDNESS_GAIN && info[0] <= NMediaPlayer.MEDIA_AD_LOUDNESS_PARTIAL) {
                order.add(info[0]);
            }
        }
        assertEquals(List.of(1067, 1068, 1065, 1067, 1068, 1065), order, "two whole measures");
        for (int gain : gains) assertTrue(gain > -250 && gain < -50, "gain " + gain);
        List<Integer> codes = events.codes();
        assertTrue(codes.indexOf(NMediaPlayer.MEDIA_AD_LOUDNESS_GAIN) < codes.indexOf(NMediaPlayer.MEDIA_AD_STARTED),
                codes.toString());
    }
}
