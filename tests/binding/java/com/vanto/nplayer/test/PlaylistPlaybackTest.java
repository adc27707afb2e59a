package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;

import com.vanto.nplayer.EGLUtil;
import com.vanto.nplayer.NMediaPlayer;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/** A playlist played end to end from Java, its pictures read back through EGLUtil. */
class PlaylistPlaybackTest {
    /** The events that mark the playlist's progress; position ticks and countdowns vary. */
    static final Set<Integer> MILESTONES = Set.of(1000, 1011, 1012, 1017, 1018, 1001, 1019);

    NMediaPlayer mp;

    @AfterEach
    void tearDown() {
        EGLUtil.setFrameSink(null);
        if (mp != null) mp.release();
    }

    @Test
    void twoPreRollsTheMainVideoAndAPostRollInOrder() throws Exception {
        Colours colours = new Colours();
        EGLUtil.setFrameSink(colours);
        mp = new NMediaPlayer();
        Events events = new Events();
        mp.setOnEventListener(events);
        // The listener calls back into the player on the player's own event thread.
        mp.setOnPreparedListener(NMediaPlayer::start);
        mp.setDataSource(Media.playlist());
        mp.addPostADUrl(Media.path("post.mp4"));
        mp.prepareAsync();
        assertNotNull(events.await(NMediaPlayer.MEDIA_ALL_COMPLETED));
        List<List<Integer>> milestones = new ArrayList<>();
        int sizes = 0;
        for (Events.Event e : events.all()) {
            assertEquals("NMediaPlayer events", e.thread);
            if (MILESTONES.contains(e.what)) milestones.add(List.of(e.what, e.arg1));
            if (e.what == NMediaPlayer.MEDIA_VIDEO_SIZE && e.arg1 == 320 && e.arg2 == 240) ++sizes;
        }
        assertEquals(List.of(List.of(1000, 0), List.of(1011, 0), List.of(1012, 0), List.of(1011, 1), List.of(1012, 1),
                List.of(1017, 0), List.of(1018, 0), List.of(1001, 0), List.of(1011, 0), List.of(1012, 0),
                List.of(1019, 0)), milestones, events.all().toString());
        assertEquals(4, sizes, "one picture size per item");
        assertEquals(List.of("red", "green", "blue", "white"), colours.runs());
        // Each switch leaves the finished item's last picture up until the next one's first.
        assertEquals(List.of(), colours.strays(), "frames cleared or of no item at a switch");
    }

    /** A pre-roll ad that is not there is passed over: onADSkipped with its index and cause. */
    @Test
    void aMissingAdIsSkippedAndTheRestPlays() throws Exception {
        mp = new NMediaPlayer();
        Events events = new Events();
        mp.setOnEventListener(events);
        List<List<Integer>> skipped = new ArrayList<>();
        mp.setOnADListener(new NMediaPlayer.OnADListener() {
            public void onADStarted(NMediaPlayer p, int index) {}
            public void onADEnded(NMediaPlayer p, int index) {}
            public void onADCountdown(NMediaPlayer p, int seconds) {}
            public void onPlaylistEnd(NMediaPlayer p) {}
            @Override
            public void onADSkipped(NMediaPlayer p, int index, int cause) {
                synchronized (skipped) { skipped.add(List.of(index, cause)); }
            }
        });
        mp.setOnPreparedListener(NMediaPlayer::start);
        mp.setDataSource(Media.playlist().replace(Media.path("pre0.mp4"), Media.path("missing.mp4")));
        mp.prepareAsync();
        assertNotNull(events.await(NMediaPlayer.MEDIA_ALL_COMPLETED), events.all().toString());
        final int mediaErrorIo = -1004;  // MediaPlayer.MEDIA_ERROR_IO
        synchronized (skipped) { assertEquals(List.of(List.of(0, mediaErrorIo)), skipped); }
        List<List<Integer>> milestones = new ArrayList<>();
        for (Events.Event e : events.all())
            if (MILESTONES.contains(e.what)) milestones.add(List.of(e.what, e.arg1));
        assertEquals(List.of(List.of(1000, 0), List.of(1011, 1), List.of(1012, 1), List.of(1017, 0),
                List.of(1018, 0), List.of(1001, 0), List.of(1019, 0)), milestones, events.all().toString());
    }

    /** The main video's own failure is an error, its cause the extra of onError. */
    @Test
    void aMissingSegmentOfTheMainVideoIsAnErrorWithItsCause() throws Exception {
        mp = new NMediaPlayer();
        Events events = new Events();
        mp.setOnEventListener(events);
        CompletableFuture<List<Integer>> error = new CompletableFuture<>();
        mp.setOnErrorListener((p, what, extra) -> error.complete(List.of(what, extra)));
        mp.setOnPreparedListener(NMediaPlayer::start);
        mp.setDataSource(Media.playlist() + "#EXTINF:3\n" + Media.path("missing.mp4") + "\n");
        mp.prepareAsync();
        final int mediaErrorIo = -1004;  // MediaPlayer.MEDIA_ERROR_IO
        assertEquals(List.of(NMediaPlayer.MEDIA_OPEN_FAILED, mediaErrorIo),
                error.get(Events.WAIT_MS, TimeUnit.MILLISECONDS), events.all().toString());
    }
}
