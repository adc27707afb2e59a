package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vanto.nplayer.NMediaPlayer;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/**
 * The calls an Android developer makes on a playing video, as Android's MediaPlayer answers
 * them: a seek to or past the end completes once and then the video does, once; a seek
 * before the start goes to the start and completes; a stop is no completion; start()
 * returns at once and onInfo(1017) says when playback began.
 */
class SeekStopStartTest {
    /** Events whose order and count the cases check. */
    static final Set<Integer> ENDS = Set.of(NMediaPlayer.MEDIA_SEEK_COMPLETE, NMediaPlayer.MEDIA_MAIN_COMPLETED,
            NMediaPlayer.MEDIA_COMPLETED, NMediaPlayer.MEDIA_ALL_COMPLETED);
    /** Room for an event that should not come, had it been sent. */
    static final long NO_EVENT_MS = 1000;
    /** start() used to wait up to the audio output's 500 ms priming; far below that. */
    static final long AT_ONCE_MS = 250;

    NMediaPlayer mp;
    Events events = new Events();

    @BeforeEach
    void setUp() throws Exception {
        mp = new NMediaPlayer();
        mp.setOnEventListener(events);
        mp.setDataSource(Media.path("long.mp4"));
        mp.prepareAsync();
        assertNotNull(events.await(NMediaPlayer.MEDIA_PREPARED));
        long begin = System.nanoTime();
        mp.start();
        long tookMs = (System.nanoTime() - begin) / 1_000_000;
        assertTrue(tookMs < AT_ONCE_MS, "start() took " + tookMs + " ms");
        assertNotNull(events.await(NMediaPlayer.MEDIA_STARTED));
        assertNotNull(events.await(e -> e.what == NMediaPlayer.MEDIA_POSITION && e.arg1 > 500, Events.WAIT_MS));
    }

    @AfterEach
    void tearDown() {
        mp.release();
    }

    List<Integer> ends() {
        List<Integer> out = new ArrayList<>();
        for (Events.Event e : events.all()) if (ENDS.contains(e.what)) out.add(e.what);
        return out;
    }

    @Test
    void aSeekPastTheEndCompletesOnceThenTheVideoDoesOnce() throws Exception {
        mp.seekTo(mp.getDuration() + 5000);
        assertNotNull(events.await(NMediaPlayer.MEDIA_ALL_COMPLETED));
        assertNull(events.await(e -> e.what == NMediaPlayer.MEDIA_COMPLETED && ends().size() > 4, NO_EVENT_MS));
        assertEquals(List.of(4, 1018, 1001, 1019), ends());
    }

    @Test
    void aSeekBeforeTheStartGoesToTheStartAndCompletes() throws Exception {
        mp.seekTo(-500);
        assertNotNull(events.await(NMediaPlayer.MEDIA_SEEK_COMPLETE));
        assertTrue(mp.getCurrentPosition() < 500, "position " + mp.getCurrentPosition());
    }

    @Test
    void aStopIsNoCompletion() throws Exception {
        mp.stop();
        assertNull(events.await(e -> ENDS.contains(e.what), NO_EVENT_MS));
    }
}
