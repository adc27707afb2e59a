package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vanto.nplayer.NMediaPlayer;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.lang.management.GarbageCollectorMXBean;
import java.lang.management.ManagementFactory;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicLong;
import org.junit.jupiter.api.Test;

/**
 * Releasing one player never holds up calls on another: players are released while their
 * HTTP open hangs and while they play, and throughout, on a thread of its own, a second
 * player's getCurrentPosition() is called again and again. A release joins the released
 * player's threads (tens of ms); none of the other player's calls may wait for it: none that
 * overlaps a release takes over 2 ms and ends as the release ends, which is how a call held
 * up by it ends (with the process-wide lock every such call did). On a machine this shared a
 * call now and then takes over 2 ms anywhere, descheduled, and ends at no particular time;
 * one during which the VM collected garbage waited for the collector.
 */
class ReleaseBesideTest {
    /** What one getter may take beside a release: far below a release, far above the call. */
    static final long CALL_BOUND_NS = TimeUnit.MILLISECONDS.toNanos(2);
    static final int ROUNDS = 4;
    /** Time for the open to reach the server and hang there; it sends no event for that. */
    static final long OPEN_UNDER_WAY_MS = 300;
    /** Between two calls of the getter, so that the machine's other work goes on. */
    static final long CALL_PAUSE_NS = 100_000;
    /**
     * How close to the release's end a call held up by it returns: the wake-up of its thread,
     * either side of the moment the releasing thread takes its own time.
     */
    static final long WAKE_NS = TimeUnit.MILLISECONDS.toNanos(3);

    record Span(long begin, long end) {
        boolean overlaps(Span o) { return begin < o.end && o.begin < end; }

        /** This call ended as `release` did, having begun before it ended. */
        boolean endsWith(Span release) { return begin < release.end && Math.abs(end - release.end) < WAKE_NS; }
    }

    static long collections() {
        long n = 0;
        for (GarbageCollectorMXBean gc : ManagementFactory.getGarbageCollectorMXBeans()) n += gc.getCollectionCount();
        return n;
    }

    @Test
    void releasingPlayersNeverHoldsUpAnotherPlayersCalls() throws Exception {
        String support = Path.of(System.getProperty("nplayer.source"), "tests", "support").toString();
        Process server = new ProcessBuilder("python3", support + "/http_server.py", System.getProperty("nplayer.media"))
                .redirectError(ProcessBuilder.Redirect.DISCARD).start();
        NMediaPlayer beside = new NMediaPlayer();
        AtomicBoolean calling = new AtomicBoolean(true);
        List<Span> slowCalls = new ArrayList<>();  // over the bound, no collection during them
        List<Span> releases = new ArrayList<>();
        AtomicLong calls = new AtomicLong();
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
                    long gcs = collections();
                    long begin = System.nanoTime();
                    beside.getCurrentPosition();
                    long end = System.nanoTime();
                    calls.incrementAndGet();
                    if (end - begin > CALL_BOUND_NS && collections() == gcs) {
                        synchronized (slowCalls) {
                            slowCalls.add(new Span(begin, end));
                        }
                    }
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
                long begin = System.nanoTime();
                hanging.release();
                releases.add(new Span(begin, System.nanoTime()));

                NMediaPlayer playing = new NMediaPlayer();
                Events events = new Events();
                playing.setOnEventListener(events);
                playing.setOnPreparedListener(NMediaPlayer::start);
                playing.setDataSource(Media.playlist());
                playing.prepareAsync();
                assertNotNull(events.await(e -> e.what == NMediaPlayer.MEDIA_AD_STARTED, Events.WAIT_MS));
                begin = System.nanoTime();
                playing.release();
                releases.add(new Span(begin, System.nanoTime()));
            }
        } finally {
            calling.set(false);
            if (caller != null) caller.join();
            beside.release();
            server.getOutputStream().close();  // the server ends at stdin EOF
            if (!server.waitFor(20, TimeUnit.SECONDS)) server.destroyForcibly().waitFor();
        }
        assertTrue(calls.get() > 100, calls.get() + " calls");
        List<String> held = new ArrayList<>();
        for (Span call : slowCalls)
            for (Span release : releases)
                if (call.overlaps(release) && call.endsWith(release))
                    held.add((call.end() - call.begin()) / 1000 + " us, ending as a release of "
                            + (release.end() - release.begin()) / 1000 + " us did");
        assertTrue(held.isEmpty(), held.size() + " of " + calls.get() + " calls were held up by a release (of "
                + slowCalls.size() + " over 2 ms): " + held);
    }
}
