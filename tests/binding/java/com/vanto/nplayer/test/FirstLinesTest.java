package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vanto.nplayer.EGLUtil;
import com.vanto.nplayer.NMediaPlayer;
import java.net.ServerSocket;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;

/**
 * An app's first lines, written as Android's own compatibility tests drive
 * android.media.MediaPlayer: once a call returns, the getters and the next call see its
 * effect. prepare() blocks until the player is prepared, start() plays, and what the app
 * reads right after a call is what that call did.
 */
class FirstLinesTest extends OnePlayer {
    /** main.mp4 of make_binding_media.sh: 3 s, 320 x 240. */
    static final int MAIN_MS = 3000;
    static final int WIDTH = 320, HEIGHT = 240;
    /** A duration read back may differ from the clip's by the container's rounding. */
    static final int DURATION_SLACK_MS = 100;
    /** The player's own prepare time-out (onInfo 1010) and room for a loaded machine. */
    static final long PREPARE_TIMEOUT_BOUND_MS = 10_000 + 5_000;
    /** A call that cancels a blocking prepare makes it return well within this. */
    static final long CANCEL_BOUND_MS = 3_000;
    /** An event due when a call returns is delivered within this. */
    static final long TOLD_SOON_MS = 2_000;
    /** How long pictures of a reset source are looked for (the fault showed them for 600 ms). */
    static final long AFTER_RESET_MS = 600;
    /** The position was -1 for about 40 ms after start(); read it for longer than that. */
    static final long START_READS_MS = 200;
    /** long.mp4's key frame interval. */
    static final int KEY_FRAME_MS = 1000;

    List<Integer> codes() { return events.codes(); }

    /** setDataSource; prepare(); start() plays, the duration known as prepare() returns. */
    @Test
    void prepareBlocksUntilPreparedAndStartThenPlays() throws Exception {
        for (int run = 0; run < 3; run++) {
            mp.setDataSource(Media.path("main.mp4"));
            mp.prepare();
            int duration = mp.getDuration();
            assertTrue(Math.abs(duration - MAIN_MS) < DURATION_SLACK_MS, "duration " + duration);
            assertEquals(0, mp.getCurrentPosition());
            mp.start();
            assertNotNull(events.awaitNth(NMediaPlayer.MEDIA_COMPLETED, run + 1), codes().toString());
            assertFalse(codes().contains(NMediaPlayer.MEDIA_RUN_FAILED), codes().toString());
            assertEquals(run + 1, codes().stream().filter(c -> c == NMediaPlayer.MEDIA_PREPARED).count());
            mp.reset();
        }
    }

    /**
     * A prepare() on the thread that delivers the events (inside a listener) returns, and its
     * onPrepared follows once that listener has returned.
     */
    @Test
    void prepareInsideAListenerReturnsAndOnPreparedFollows() throws Exception {
        CompletableFuture<Integer> inside = new CompletableFuture<>();
        mp.setOnCompletionListener(p -> {
            p.reset();
            p.setDataSource(Media.path("main.mp4"));
            p.prepare();
            inside.complete(p.getDuration());
        });
        mp.setDataSource(Media.path("main.mp4"));
        mp.prepare();
        mp.start();
        int duration = inside.get(Events.WAIT_MS, TimeUnit.MILLISECONDS);
        assertTrue(Math.abs(duration - MAIN_MS) < DURATION_SLACK_MS, "duration " + duration);
        assertNotNull(events.awaitNth(NMediaPlayer.MEDIA_PREPARED, 2), codes().toString());
    }

    /** A source that never answers: prepare() gives up at the player's prepare time-out. */
    @Test
    void prepareOfASourceThatNeverAnswersEndsAtTheTimeOut() throws Exception {
        try (ServerSocket silent = new ServerSocket(0)) {
            mp.setDataSource("http://127.0.0.1:" + silent.getLocalPort() + "/never.mp4");
            long begin = System.nanoTime();
            mp.prepare();
            long ms = TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - begin);
            assertTrue(ms < PREPARE_TIMEOUT_BOUND_MS, "prepare() took " + ms + " ms");
            // It returned because a time-out came, which is told right after: the player's
            // (1010) or the network open's own, which may come first (1006, timed out).
            assertNotNull(events.await(e -> e.what == NMediaPlayer.MEDIA_PREPARE_TIMEOUT
                    || (e.what == NMediaPlayer.MEDIA_OPEN_FAILED && e.arg2 == NMediaPlayer.MEDIA_ERROR_TIMED_OUT),
                    TOLD_SOON_MS), events.all().toString());
        }
    }

    interface Cancel { void run(NMediaPlayer mp); }

    /** release() and reset() from another thread end a prepare() blocked on a silent source. */
    @Test
    void releaseOrResetFromAnotherThreadEndsABlockingPrepare() throws Exception {
        Cancel[] cancels = {NMediaPlayer::reset, NMediaPlayer::release};
        for (Cancel cancel : cancels) {
            NMediaPlayer player = new NMediaPlayer();
            try (ServerSocket silent = new ServerSocket(0)) {
                player.setDataSource("http://127.0.0.1:" + silent.getLocalPort() + "/never.mp4");
                CompletableFuture<Long> returned = new CompletableFuture<>();
                Thread preparing = new Thread(() -> {
                    player.prepare();
                    returned.complete(System.nanoTime());
                });
                preparing.start();
                Thread.sleep(300);  // the prepare is under way and blocked; nothing to wait for
                assertFalse(returned.isDone(), "prepare() returned before the source answered");
                long cancelled = System.nanoTime();
                cancel.run(player);
                long ms = TimeUnit.NANOSECONDS.toMillis(
                        returned.get(CANCEL_BOUND_MS, TimeUnit.MILLISECONDS) - cancelled);
                assertTrue(ms < CANCEL_BOUND_MS, "prepare() returned " + ms + " ms after the cancel");
                preparing.join();
            } finally {
                player.release();
            }
        }
    }

    /** The picture size is known in onPrepared, told by onVideoSizeChanged before it. */
    @Test
    void theSizeIsKnownAtOnPrepared() throws Exception {
        CompletableFuture<int[]> atPrepared = new CompletableFuture<>();
        mp.setOnPreparedListener(p -> atPrepared.complete(new int[] {p.getVideoWidth(), p.getVideoHeight()}));
        mp.setDataSource(Media.path("main.mp4"));
        mp.prepareAsync();
        int[] size = atPrepared.get(Events.WAIT_MS, TimeUnit.MILLISECONDS);
        assertEquals(WIDTH, size[0]);
        assertEquals(HEIGHT, size[1]);
        List<Integer> seen = codes();
        int told = seen.indexOf(NMediaPlayer.MEDIA_VIDEO_SIZE);
        assertTrue(told >= 0 && told < seen.indexOf(NMediaPlayer.MEDIA_PREPARED), seen.toString());
        Events.Event e = events.await(NMediaPlayer.MEDIA_VIDEO_SIZE);
        assertEquals(WIDTH, e.arg1);
        assertEquals(HEIGHT, e.arg2);
        mp.start();
        assertNotNull(events.await(NMediaPlayer.MEDIA_COMPLETED));
        assertEquals(1, codes().stream().filter(c -> c == NMediaPlayer.MEDIA_VIDEO_SIZE).count(), codes().toString());
    }

    /** The position is 0, not -1: at onPrepared, right after start() and after reset(). */
    @Test
    void thePositionIsZeroAtPreparedAtStartAndAfterReset() throws Exception {
        CompletableFuture<Integer> atPrepared = new CompletableFuture<>();
        mp.setOnPreparedListener(p -> atPrepared.complete(p.getCurrentPosition()));
        mp.setDataSource(Media.path("long.mp4"));
        mp.prepareAsync();
        assertEquals(0, atPrepared.get(Events.WAIT_MS, TimeUnit.MILLISECONDS));
        mp.start();
        // Read throughout the start, until the sound has begun and for a while after.
        long until = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(START_READS_MS);
        int lowest = Integer.MAX_VALUE;
        while (System.nanoTime() < until || !codes().contains(NMediaPlayer.MEDIA_STARTED)) {
            lowest = Math.min(lowest, mp.getCurrentPosition());
        }
        assertEquals(0, lowest, "the lowest position read after start()");
        mp.reset();
        assertEquals(0, mp.getCurrentPosition());
    }

    /** isPlaying() after start(), pause() and a resume, and the position after seekTo(). */
    @Test
    void gettersShowACallsEffectOnceItReturns() throws Exception {
        mp.setDataSource(Media.path("long.mp4"));
        mp.prepare();
        for (int round = 0; round < 20; round++) {
            mp.start();
            assertTrue(mp.isPlaying(), "round " + round + ": isPlaying() after start()");
            mp.pause();
            assertFalse(mp.isPlaying(), "round " + round + ": isPlaying() after pause()");
        }
        mp.start();
        assertNotNull(events.await(e -> e.what == NMediaPlayer.MEDIA_POSITION && e.arg1 > 300, Events.WAIT_MS));
        // The target reads back at once; a seek carried out that soon may already have
        // landed on a key frame near it (long.mp4 has one a second).
        for (int target : new int[] {12_000, 2_500, 15_000}) {
            mp.seekTo(target);
            int position = mp.getCurrentPosition();
            assertTrue(Math.abs(position - target) <= KEY_FRAME_MS, "seekTo(" + target + ") read " + position);
        }
    }

    /** Once reset() has returned, no picture of the old source reaches the surface. */
    @Test
    void afterResetReturnsNothingOfTheOldSourceIsShown() throws Exception {
        mp.setDataSource(Media.path("long.mp4"));
        mp.prepare();
        mp.start();
        int before = EGLUtil.presentedFrames();
        assertNotNull(events.await(e -> EGLUtil.presentedFrames() > before + 10, Events.WAIT_MS));
        mp.reset();
        int atReset = EGLUtil.presentedFrames();
        assertNull(events.await(e -> false, AFTER_RESET_MS));
        assertEquals(atReset, EGLUtil.presentedFrames(), "pictures shown after reset() returned");
        assertFalse(mp.isPlaying());
    }

    /** reset() returns looping, speed and volume to their defaults; the next source plays once. */
    @Test
    void resetReturnsThePlaybackSettingsToTheirDefaults() throws Exception {
        mp.setLooping(true);
        mp.setPlaybackSpeed(2.0f);
        mp.setVolume(0f, 0f);
        mp.reset();
        assertFalse(mp.isLooping());
        assertEquals(1.0f, mp.getPlaybackSpeed());
        mp.setDataSource(Media.path("main.mp4"));
        mp.prepare();
        mp.start();
        assertNotNull(events.await(NMediaPlayer.MEDIA_COMPLETED), codes().toString());
    }
}
