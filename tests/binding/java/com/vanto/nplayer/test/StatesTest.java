package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vanto.nplayer.NMediaPlayer;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Android MediaPlayer's state diagram through NMediaPlayer: the moves its compatibility tests
 * make from Prepared, Started, PlaybackCompleted, Stopped and Idle, and what each gives.
 */
class StatesTest extends OnePlayer {
    /** main.mp4 of make_binding_media.sh: 3 s. */
    static final String CLIP = "main.mp4";
    /** Room for an event that should not come, had it been sent. */
    static final long NO_EVENT_MS = 1000;
    /** A seek target this far past the end. */
    static final int PAST_END_MS = 2000;

    interface Steps { void run(NMediaPlayer mp, Events events) throws Exception; }

    record Case(String name, Steps steps) {
        @Override public String toString() { return name; }
    }

    /** Prepared the way that does not rest on prepare() blocking, so each case shows its own fault. */
    static void prepared(NMediaPlayer mp, Events events) throws Exception {
        long before = count(events, NMediaPlayer.MEDIA_PREPARED);
        mp.setDataSource(Media.path(CLIP));
        mp.prepareAsync();
        assertNotNull(events.awaitNth(NMediaPlayer.MEDIA_PREPARED, (int) before + 1), events.codes().toString());
    }

    static void played(NMediaPlayer mp, Events events) throws Exception {
        prepared(mp, events);
        mp.start();
        assertNotNull(events.await(NMediaPlayer.MEDIA_COMPLETED), events.codes().toString());
    }

    static long count(Events events, int what) {
        return events.codes().stream().filter(c -> c == what).count();
    }

    static void noRunFailure(Events events) {
        assertFalse(events.codes().contains(NMediaPlayer.MEDIA_RUN_FAILED), events.codes().toString());
    }

    static Stream<Case> cases() {
        return Stream.of(
            new Case("PlaybackCompleted -> start() plays again from 0", (mp, events) -> {
                played(mp, events);
                mp.start();
                assertTrue(mp.isPlaying());
                assertNotNull(events.awaitNth(NMediaPlayer.MEDIA_COMPLETED, 2), events.codes().toString());
                noRunFailure(events);
                assertEquals(0, count(events, NMediaPlayer.MEDIA_SEEK_COMPLETE), events.codes().toString());
            }),
            new Case("start() inside onCompletion plays again from 0", (mp, events) -> {
                AtomicInteger completions = new AtomicInteger();
                mp.setOnCompletionListener(p -> {
                    if (completions.incrementAndGet() == 1) p.start();
                });
                prepared(mp, events);
                mp.start();
                assertNotNull(events.awaitNth(NMediaPlayer.MEDIA_COMPLETED, 2), events.codes().toString());
                noRunFailure(events);
            }),
            new Case("Started -> stop() -> prepareAsync() prepares and plays", (mp, events) -> {
                prepared(mp, events);
                mp.start();
                assertNotNull(events.await(NMediaPlayer.MEDIA_STARTED));
                mp.stop();
                assertFalse(mp.isPlaying());
                mp.prepareAsync();
                assertNotNull(events.awaitNth(NMediaPlayer.MEDIA_PREPARED, 2), events.codes().toString());
                mp.start();
                assertNotNull(events.await(NMediaPlayer.MEDIA_COMPLETED), events.codes().toString());
                noRunFailure(events);
                assertFalse(events.codes().contains(NMediaPlayer.MEDIA_PREPARE_FAILED), events.codes().toString());
            }),
            new Case("Stopped -> prepare() blocks until prepared again", (mp, events) -> {
                prepared(mp, events);
                mp.stop();
                mp.prepare();
                assertTrue(mp.getDuration() > 0, events.all().toString());
                mp.start();
                assertNotNull(events.await(NMediaPlayer.MEDIA_COMPLETED), events.codes().toString());
            }),
            new Case("Idle after reset(): start() is onError(1002)", (mp, events) -> {
                prepared(mp, events);
                mp.reset();
                mp.start();
                assertNotNull(events.await(NMediaPlayer.MEDIA_RUN_FAILED), events.codes().toString());
            }),
            new Case("Idle, never given a source: start() is onError(1002)", (mp, events) -> {
                mp.start();
                assertNotNull(events.await(NMediaPlayer.MEDIA_RUN_FAILED), events.codes().toString());
            }),
            new Case("Prepared -> seekTo() completes without a start", (mp, events) -> {
                prepared(mp, events);
                mp.seekTo(1500);
                assertNotNull(events.await(NMediaPlayer.MEDIA_SEEK_COMPLETE), events.codes().toString());
                assertFalse(mp.isPlaying());
                assertEquals(1500, mp.getCurrentPosition());
                assertFalse(events.codes().contains(NMediaPlayer.MEDIA_STARTED));
                mp.start();
                int first = events.await(NMediaPlayer.MEDIA_POSITION).arg1;
                assertTrue(first >= 1000, "plays on from the target, not from " + first);
                assertNotNull(events.await(NMediaPlayer.MEDIA_COMPLETED), events.codes().toString());
                assertEquals(1, count(events, NMediaPlayer.MEDIA_SEEK_COMPLETE), events.codes().toString());
            }),
            new Case("Prepared -> seekTo() past the end: the position is at most the duration", (mp, events) -> {
                prepared(mp, events);
                int duration = mp.getDuration();
                mp.seekTo(duration + PAST_END_MS);
                assertTrue(mp.getCurrentPosition() <= duration, "position " + mp.getCurrentPosition());
                assertNotNull(events.await(NMediaPlayer.MEDIA_SEEK_COMPLETE), events.codes().toString());
                assertTrue(mp.getCurrentPosition() <= duration, "position " + mp.getCurrentPosition());
            }),
            new Case("Started -> seekTo() past the end: completes at most at the duration", (mp, events) -> {
                prepared(mp, events);
                int duration = mp.getDuration();
                mp.start();
                assertNotNull(events.await(NMediaPlayer.MEDIA_STARTED));
                mp.seekTo(duration + PAST_END_MS);
                assertTrue(mp.getCurrentPosition() <= duration, "position " + mp.getCurrentPosition());
                assertNotNull(events.await(NMediaPlayer.MEDIA_COMPLETED), events.codes().toString());
                assertTrue(mp.getCurrentPosition() <= duration, "position " + mp.getCurrentPosition());
            }),
            new Case("Prepared -> seekTo() past the end, start(): started comes before the end", (mp, events) -> {
                prepared(mp, events);
                mp.seekTo(mp.getDuration() + 1);
                mp.start();
                assertNotNull(events.await(NMediaPlayer.MEDIA_COMPLETED), events.codes().toString());
                List<Integer> codes = events.codes();
                int started = codes.indexOf(NMediaPlayer.MEDIA_STARTED);
                assertTrue(started >= 0 && started < codes.indexOf(NMediaPlayer.MEDIA_MAIN_COMPLETED), codes.toString());
            }));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("cases")
    void move(Case c) throws Exception {
        c.steps().run(mp, events);
    }

    /** An empty path is refused at setDataSource, as null is, and the player stays as it was. */
    @Test
    void anEmptyPathIsRefusedAtSetDataSource() throws Exception {
        IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> mp.setDataSource(""));
        assertEquals("setDataSource: the source is empty", e.getMessage());
        assertNull(events.await(e2 -> true, NO_EVENT_MS), "no event for a refused call");
        mp.setDataSource(Media.path(CLIP));
        mp.prepare();
        assertTrue(mp.getDuration() > 0);
    }

    /** listener's answer (null: no listener), and whether onCompletion follows onError. */
    static Stream<Object[]> errorAnswers() {
        return Stream.of(new Object[] {false, true}, new Object[] {true, false}, new Object[] {null, true});
    }

    /** As Android's OnErrorListener: false, or no listener, and onCompletion follows. */
    @ParameterizedTest(name = "onError answers {0}: onCompletion {1}")
    @MethodSource("errorAnswers")
    void onCompletionFollowsAnErrorNotHandled(Boolean answer, boolean completes) throws Exception {
        AtomicInteger completions = new AtomicInteger();
        mp.setOnCompletionListener(p -> completions.incrementAndGet());
        if (answer != null) mp.setOnErrorListener((p, what, extra) -> answer);
        mp.setDataSource("/no/such/file.mp4");
        mp.prepareAsync();
        assertNotNull(events.await(NMediaPlayer.MEDIA_OPEN_FAILED));
        assertNull(events.await(e -> completions.get() > (completes ? 1 : 0), NO_EVENT_MS));
        assertEquals(completes ? 1 : 0, completions.get());
    }
}
