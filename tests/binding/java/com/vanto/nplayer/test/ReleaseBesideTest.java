package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vanto.nplayer.NMediaPlayer;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicLong;
import org.junit.jupiter.api.Test;

/**
 * Releasing one player never holds up calls on another: players are released while their
 * HTTP open hangs and while they play, and throughout, on a thread of its own, a second
 * player's getCurrentPosition() is called again and again. A release joins the released
 * player's threads (tens of ms); none of the other player's calls may wait for it.
 */
class ReleaseBesideTest {
    /** What one getter may take beside a release: far below a release, far above the call. */
    static final long CALL_BOUND_NS = TimeUnit.MILLISECONDS.toNanos(2);
    static final int ROUNDS = 4;
    /** Time for the open to reach the server and hang there; it sends no event for that. */
    static final long OPEN_UNDER_WAY_MS = 300;
    /** Between two calls of the getter, so that the machine's other work goes on. */
    static final long CALL_PAUSE_NS = 100_000;

    @Test
    void releasingPlayersNeverHoldsUpAnotherPlayersCalls() throws Exception {
        String support = Path.of(System.getProperty("nplayer.source"), "tests", "support").toString();
        Process server = new ProcessBuilder("python3", support + "/http_server.py", System.getProperty("nplayer.media"))
                .redirectError(ProcessBuilder.Redirect.DISCARD).start();
        NMediaPlayer beside = new NMediaPlayer();
        AtomicBoolean calling = new AtomicBoolean(true);
        AtomicLong worst = new AtomicLong(), over = new AtomicLong(), calls = new AtomicLong();
        Thread caller = null;
        try {
            BufferedReader out = new BufferedReader(new InputStreamReader(server.getInputStream(), StandardCharsets.UTF_8));
            String hang = "http://127.0.0.1:" + out.readLine().trim() + "/hang/main.mp4";

            Events besideEvents = new Events();
            beside.setOnEventListener(besideEvents);
            beside.setOnPreparedListener(NMediaPlayer::start);
            beside.setLooping(true);
            beside.setDataSource(Media.path("main.mp4"));
            beside.prepareAsync();
            assertNotNull(besideEvents.await(e -> e.what == NMediaPlayer.MEDIA_STARTED, Events.WAIT_MS));
            caller = new Thread(() -> {
                while (calling.get()) {
                    long begin = System.nanoTime();
                    beside.getCurrentPosition();
                    long ns = System.nanoTime() - begin;
                    calls.incrementAndGet();
                    worst.accumulateAndGet(ns, Math::max);
                    if (ns > CALL_BOUND_NS) over.incrementAndGet();
                    long until = System.nanoTime() + CALL_PAUSE_NS;
                    while (System.nanoTime() < until) Thread.onSpinWait();
                }
            }, "getCurrentPosition beside");
            caller.start();

            for (int round = 0; round < ROUNDS; ++round) {
                NMediaPlayer hanging = new NMediaPlayer();
                hanging.setDataSource(hang);
                hanging.prepareAsync();
                Thread.sleep(OPEN_UNDER_WAY_MS);
                hanging.release();

                NMediaPlayer playing = new NMediaPlayer();
                Events events = new Events();
                playing.setOnEventListener(events);
                playing.setOnPreparedListener(NMediaPlayer::start);
                playing.setDataSource(Media.playlist());
                playing.prepareAsync();
                assertNotNull(events.await(e -> e.what == NMediaPlayer.MEDIA_AD_STARTED, Events.WAIT_MS));
                playing.release();
            }
        } finally {
            calling.set(false);
            if (caller != null) caller.join();
            beside.release();
            server.getOutputStream().close();  // the server ends at stdin EOF
            if (!server.waitFor(20, TimeUnit.SECONDS)) server.destroyForcibly().waitFor();
        }
        assertTrue(calls.get() > 100, calls.get() + " calls");
        assertTrue(over.get() == 0, over.get() + " of " + calls.get() + " calls took over 2 ms, the longest "
                + worst.get() / 1000 + " us");
    }
}
