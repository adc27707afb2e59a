package com.vanto.nplayer.test;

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
    /** The clips' key pictures come every second. */
    static final int KEY_INTERVAL_MS = 1_000;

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

            long seekNs = System.nanoTime();
            mp.seekTo(SEEK_MS);
            // The target, or the key picture after it that a seek within what was read ahead
            // lands on.
            int target = mp.getCurrentPosition();
            assertTrue(target >= SEEK_MS && target <= SEEK_MS + KEY_INTERVAL_MS, "position at the seek " + target);
            Events.Event landed = events.await(NMediaPlayer.MEDIA_SEEK_COMPLETE);
            assertNotNull(landed);
            // The first tick told after the seek landed: the event thread tells both in order.
            Events.Event after = events.await(e -> e.what == NMediaPlayer.MEDIA_POSITION && e.atNs > landed.atNs,
                    Events.WAIT_MS);
            assertNotNull(after);
            long sinceSeekMs = (after.atNs - seekNs) / 1_000_000;
            assertTrue(after.arg1 >= SEEK_MS && after.arg1 <= SEEK_MS + sinceSeekMs + AHEAD_MAX_MS,
                    "position " + after.arg1 + " " + sinceSeekMs + " ms after the seek");
        } finally {
            mp.release();
        }
    }
}
