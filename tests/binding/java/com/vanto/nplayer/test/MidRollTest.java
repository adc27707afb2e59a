package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vanto.nplayer.NMediaPlayer;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/**
 * Mid-roll breaks from Java on real clips: a pre-roll ad, the main clip twice as two
 * segments with a mid-roll ad between them; with setMidRollsEnabled(true) the listener
 * hears each break begin and end around its ads, in playing order.
 */
class MidRollTest {
    NMediaPlayer mp;

    @AfterEach
    void tearDown() {
        if (mp != null) mp.release();
    }

    @Test
    void breaksReachTheListenerAroundTheirAds() throws Exception {
        String text = "#PLSEXTM3U\n#EXT-X-TARGETDURATION:3\n#EXT-X-VERSION:2\n"
                + "#EXTINF:2,PRE_AD\n" + Media.path("pre0.mp4") + "\n"
                + "#EXTINF:3\n" + Media.path("main.mp4") + "\n"
                + "#EXTINF:2,MID_AD\n" + Media.path("pre1.mp4") + "\n"
                + "#EXTINF:3\n" + Media.path("main.mp4") + "\n";
        mp = new NMediaPlayer();
        Events events = new Events();
        mp.setOnEventListener(events);
        List<String> calls = new ArrayList<>();
        // The event listener hears the end before the ad listener does, on the same thread.
        CountDownLatch ended = new CountDownLatch(1);
        mp.setOnADListener(new NMediaPlayer.OnADListener() {
            public void onADStarted(NMediaPlayer p, int index) { add("ad " + index); }
            public void onADEnded(NMediaPlayer p, int index) { add("ad " + index + " ended"); }
            public void onADCountdown(NMediaPlayer p, int seconds) {}
            public void onPlaylistEnd(NMediaPlayer p) { add("end"); ended.countDown(); }
            @Override
            public void onBreakStarted(NMediaPlayer p, int kind, int ads) { add("break " + kind + " of " + ads); }
            @Override
            public void onBreakEnded(NMediaPlayer p, int kind) { add("break " + kind + " ended"); }
            private void add(String call) { synchronized (calls) { calls.add(call); } }
        });
        mp.setOnPreparedListener(NMediaPlayer::start);
        mp.setMidRollsEnabled(true);
        mp.setDataSource(text);
        mp.prepareAsync();
        assertNotNull(events.await(NMediaPlayer.MEDIA_ALL_COMPLETED), events.all().toString());
        assertTrue(ended.await(10, TimeUnit.SECONDS), events.all().toString());
        synchronized (calls) {
            assertEquals(List.of("break " + NMediaPlayer.BREAK_PRE_ROLL + " of 1", "ad 0", "ad 0 ended",
                    "break " + NMediaPlayer.BREAK_PRE_ROLL + " ended",
                    "break " + NMediaPlayer.BREAK_MID_ROLL + " of 1", "ad 0", "ad 0 ended",
                    "break " + NMediaPlayer.BREAK_MID_ROLL + " ended", "end"), calls, events.all().toString());
        }
    }
}
