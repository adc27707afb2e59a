package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vanto.nplayer.NMediaPlayer;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * A clip whose timestamps begin late (10 s in an MP4 muxed with an offset, about 1.4 s in
 * MPEG-TS) is a 20 s clip to the app, as Android's player shows it: its duration, the
 * positions it hears of and reads, and its seek targets count from the clip's start.
 */
class LateStartTest {
    /** The clips' 20 s, within what the containers round and the sound's last frame adds. */
    static final int DURATION_MS = 20_000;
    static final int DURATION_SLACK_MS = 100;
    /**
     * How far the position may run ahead of the time played: the sound decoded ahead of
     * what is heard. Far below the MPEG-TS clip's 1.4 s.
     */
    static final int AHEAD_MAX_MS = 500;
    static final int SEEK_MS = 5_000;
    /** A tick after the seek: the target, plus a tick's second and a loaded machine. */
    static final int AFTER_SEEK_MAX_MS = SEEK_MS + 2_500;

    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"late_long.mp4", "late_long.ts"})
    void positionsAndSeeksCountFromTheClipsStart(String clip) throws Exception {
        Events events = new Events();
        NMediaPlayer mp = new NMediaPlayer();
        try {
            mp.setOnEventListener(events);
            mp.setDataSource(Media.path(clip));
            mp.prepare();
            int duration = mp.getDuration();
            assertTrue(Math.abs(duration - DURATION_MS) <= DURATION_SLACK_MS, "duration " + duration);
            long startNs = System.nanoTime();
            mp.start();
            Events.Event first = events.await(e -> e.what == NMediaPlayer.MEDIA_POSITION, Events.WAIT_MS);
            assertNotNull(first);
            long playedMs = (first.atNs - startNs) / 1_000_000;
            assertTrue(first.arg1 >= 0 && first.arg1 <= playedMs + AHEAD_MAX_MS,
                    "first position " + first.arg1 + " after " + playedMs + " ms");

            long ticks = events.all().stream().filter(e -> e.what == NMediaPlayer.MEDIA_POSITION).count();
            mp.seekTo(SEEK_MS);
            assertEquals(SEEK_MS, mp.getCurrentPosition());
            assertNotNull(events.await(NMediaPlayer.MEDIA_SEEK_COMPLETE));
            // The second tick from the seek on: the first may have been taken before it.
            Events.Event after = events.awaitNth(NMediaPlayer.MEDIA_POSITION, (int) ticks + 2);
            assertNotNull(after);
            assertTrue(after.arg1 >= SEEK_MS && after.arg1 <= AFTER_SEEK_MAX_MS, "position after the seek " + after.arg1);
        } finally {
            mp.release();
        }
    }
}
