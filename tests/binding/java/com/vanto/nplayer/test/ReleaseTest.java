package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vanto.nplayer.NMediaPlayer;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import java.util.function.Predicate;
import org.junit.jupiter.api.Test;

/**
 * release() in every phase of a playlist, also from a listener on the player's own event
 * thread: it returns, the player is gone, and nothing is delivered afterwards.
 */
class ReleaseTest {
    /** A bound far above what release takes (bench/README.md has the figures). */
    static final long RELEASE_BOUND_MS = 10_000;

    interface Step { void run(NMediaPlayer mp) throws Exception; }

    static final Step NOTHING = mp -> {};
    static final Step PLAYLIST = mp -> mp.setDataSource(Media.playlist());
    static final Step MAIN_AND_POST = mp -> {
        mp.setDataSource(Media.path("main.mp4"));
        mp.addPostADUrl(Media.path("post.mp4"));
    };

    static Predicate<Events.Event> what(int w) { return e -> e.what == w; }

    /** name, data source, whether to prepare, the event to wait for (null: none). */
    static final Object[][] PHASES = {
        {"set up", NOTHING, false, null},
        {"data source set", PLAYLIST, false, null},
        {"preparing", PLAYLIST, true, null},
        {"prepared", PLAYLIST, true, what(NMediaPlayer.MEDIA_PREPARED)},
        {"pre-roll ad playing", PLAYLIST, true, what(NMediaPlayer.MEDIA_AD_STARTED)},
        {"main video playing", MAIN_AND_POST, true, what(NMediaPlayer.MEDIA_STARTED)},
        {"post-roll ad playing", MAIN_AND_POST, true, what(NMediaPlayer.MEDIA_AD_STARTED)},
        {"all played", MAIN_AND_POST, true, what(NMediaPlayer.MEDIA_ALL_COMPLETED)},
    };

    @Test
    void releaseInEachPhase() throws Exception {
        for (Object[] phase : PHASES) {
            NMediaPlayer mp = new NMediaPlayer();
            Events events = new Events();
            mp.setOnEventListener(events);
            mp.setOnPreparedListener(NMediaPlayer::start);
            ((Step) phase[1]).run(mp);
            if ((Boolean) phase[2]) mp.prepareAsync();
            @SuppressWarnings("unchecked")
            Predicate<Events.Event> until = (Predicate<Events.Event>) phase[3];
            if (until != null) assertNotNull(events.await(until, Events.WAIT_MS), phase[0] + ": " + events.all());
            long begin = System.nanoTime();
            mp.release();
            long ms = TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - begin);
            assertTrue(ms < RELEASE_BOUND_MS, phase[0] + ": release took " + ms + " ms");
            assertEquals(0, Players.handle(mp), (String) phase[0]);
            assertFalse(mp.isPlaying());
            mp.release();  // a second release is harmless
        }
    }

    @Test
    void releaseFromAListenerOnThePlayersThread() throws Exception {
        NMediaPlayer mp = new NMediaPlayer();
        CompletableFuture<String> released = new CompletableFuture<>();
        mp.setOnPreparedListener(NMediaPlayer::start);
        mp.setOnADListener(new NMediaPlayer.OnADListener() {
            @Override public void onADStarted(NMediaPlayer p, int index) {
                try {
                    p.release();
                    released.complete(Thread.currentThread().getName());
                } catch (Throwable t) {
                    released.completeExceptionally(t);
                }
            }
            @Override public void onADEnded(NMediaPlayer p, int index) {}
            @Override public void onADCountdown(NMediaPlayer p, int seconds) {}
            @Override public void onPlaylistEnd(NMediaPlayer p) {}
        });
        mp.setDataSource(Media.playlist());
        mp.prepareAsync();
        assertEquals("NMediaPlayer events", released.get(Events.WAIT_MS, TimeUnit.MILLISECONDS));
        assertEquals(0, Players.handle(mp));
    }
}
