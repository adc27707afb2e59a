package com.vanto.nplayer.bench;

import com.vanto.nplayer.NMediaPlayer;
import com.vanto.nplayer.test.NativeProbe;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.lang.ref.WeakReference;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.function.IntPredicate;

/**
 * Benchmarks of the Java binding (bench/binding.sh runs it; figures in bench/README.md):
 * event delivery from a native thread to the app's listener, the per-event attach and
 * detach, release() from Java in every phase, also while a network read hangs, and another
 * player's getCurrentPosition() called throughout those releases.
 * Arguments: MEDIA_DIR HTTP_SERVER_SCRIPT
 */
public final class BindingBench {
    /** An event code no listener but the catch-all one handles. */
    static final int PROBE_EVENT = 7;
    /** Back-to-back events for the cost of one notify(). */
    static final int BURST_EVENTS = 20_000;
    /** Paced events for the latency: apart enough that none waits behind another. */
    static final int PACED_EVENTS = 2_000;
    static final int PACE_US = 1_000;
    static final int RELEASE_REPEATS = 5;
    static final long WAIT_S = 60;
    /** Where the HTTP read hangs: about half of the 20 s clip, far ahead of a release at 1.5 s. */
    static final int CUT_AFTER_BYTES = 150_000;

    public static void main(String[] args) throws Exception {
        String media = args[0];
        String server = args[1];
        events();
        releases(media, server);
    }

    // ---- event delivery ----

    static void events() throws Exception {
        System.out.println("| events from a native thread | ns inside notify() per event | latency p50 | latency p99 |");
        System.out.println("| --- | --- | --- | --- |");
        for (boolean attached : new boolean[] {false, true}) {
            double perEvent = burst(attached);
            List<Long> latencies = paced(attached);
            System.out.printf("| %s | %.0f | %.1f us | %.1f us |%n",
                    attached ? "thread attached before the run" : "thread unattached at the start, as the player's event thread",
                    perEvent, percentile(latencies, 50) / 1000.0, percentile(latencies, 99) / 1000.0);
        }
    }

    static double burst(boolean attached) throws Exception {
        NMediaPlayer mp = new NMediaPlayer();
        CountDownLatch done = new CountDownLatch(BURST_EVENTS);
        mp.setOnEventListener((p, what, a1, a2) -> done.countDown());
        long listener = NativeProbe.newListener(mp, new WeakReference<>(mp));
        long inside = NativeProbe.timedEvents(listener, PROBE_EVENT, BURST_EVENTS, 0, attached);
        done.await(WAIT_S, TimeUnit.SECONDS);
        NativeProbe.deleteListener(listener);
        mp.release();
        return (double) inside / BURST_EVENTS;
    }

    static List<Long> paced(boolean attached) throws Exception {
        NMediaPlayer mp = new NMediaPlayer();
        List<Long> latencies = Collections.synchronizedList(new ArrayList<>());
        CountDownLatch done = new CountDownLatch(PACED_EVENTS);
        mp.setOnEventListener((p, what, hi, lo) -> {
            long sent = ((long) hi << 32) | (lo & 0xffffffffL);
            latencies.add(System.nanoTime() - sent);
            done.countDown();
        });
        long listener = NativeProbe.newListener(mp, new WeakReference<>(mp));
        NativeProbe.timedEvents(listener, PROBE_EVENT, PACED_EVENTS, PACE_US, attached);
        done.await(WAIT_S, TimeUnit.SECONDS);
        NativeProbe.deleteListener(listener);
        mp.release();
        return new ArrayList<>(latencies);
    }

    static long percentileOf(List<Long> values, double p) {
        List<Long> sorted = new ArrayList<>(values);
        Collections.sort(sorted);
        return sorted.get(Math.min(sorted.size() - 1, (int) (sorted.size() * p / 100)));
    }

    static long percentile(List<Long> values, int p) {
        List<Long> sorted = new ArrayList<>(values);
        Collections.sort(sorted);
        return sorted.get(Math.min(sorted.size() - 1, sorted.size() * p / 100));
    }

    // ---- release ----

    interface Setup { void run(NMediaPlayer mp) throws Exception; }

    static int cuts;

    /**
     * A second player playing beside the released ones, whose getCurrentPosition() a thread
     * of its own calls again and again, timing each call: a release must not hold it up.
     */
    static final class Beside implements AutoCloseable {
        final NMediaPlayer mp = new NMediaPlayer();
        final List<Long> calls = Collections.synchronizedList(new ArrayList<>());
        volatile boolean calling = true;
        final Thread caller;

        Beside(String media) throws Exception {
            CountDownLatch started = new CountDownLatch(1);
            mp.setOnEventListener((p, what, a1, a2) -> {
                if (what == NMediaPlayer.MEDIA_STARTED) started.countDown();
            });
            mp.setOnPreparedListener(NMediaPlayer::start);
            mp.setLooping(true);
            mp.setDataSource(Path.of(media, "main.mp4").toString());
            mp.prepareAsync();
            if (!started.await(WAIT_S, TimeUnit.SECONDS)) throw new IllegalStateException("beside: not started");
            caller = new Thread(() -> {
                while (calling) {
                    long begin = System.nanoTime();
                    mp.getCurrentPosition();
                    calls.add(System.nanoTime() - begin);
                    long until = System.nanoTime() + 100_000;
                    while (System.nanoTime() < until) Thread.onSpinWait();
                }
            }, "getCurrentPosition beside");
            caller.start();
        }

        @Override public void close() {
            calling = false;
            try {
                caller.join();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            mp.release();
        }
    }

    record Phase(String name, Setup setup, boolean prepare, IntPredicate until) {}

    static void releases(String media, String serverScript) throws Exception {
        Process server = new ProcessBuilder("python3", serverScript, media).start();
        String port = new BufferedReader(new InputStreamReader(server.getInputStream())).readLine();
        String http = "http://127.0.0.1:" + port + "/";
        String playlist = Files.readString(Path.of(media, "ads.txt"));
        Setup list = mp -> mp.setDataSource(playlist);
        Setup mainAndPost = mp -> {
            mp.setDataSource(Path.of(media, "main.mp4").toString());
            mp.addPostADUrl(Path.of(media, "post.mp4").toString());
        };
        List<Phase> phases = List.of(
                new Phase("data source set", list, false, null),
                new Phase("preparing", list, true, null),
                new Phase("prepared", list, true, w -> w == NMediaPlayer.MEDIA_PREPARED),
                new Phase("pre-roll ad playing", list, true, w -> w == NMediaPlayer.MEDIA_AD_STARTED),
                new Phase("main video playing", mainAndPost, true, w -> w == NMediaPlayer.MEDIA_STARTED),
                new Phase("post-roll ad playing", mainAndPost, true, w -> w == NMediaPlayer.MEDIA_AD_STARTED),
                new Phase("all played", mainAndPost, true, w -> w == NMediaPlayer.MEDIA_ALL_COMPLETED),
                new Phase("HTTP open that never answers", mp -> mp.setDataSource(http + "hang/long.mp4"), true, null),
                new Phase("HTTP open that never answers, 1 s in", mp -> mp.setDataSource(http + "hang/long.mp4"), true,
                        null),
                // A cut path answers no request after the cut: each run cuts a path of its own.
                new Phase("HTTP read that hangs mid-file",
                        mp -> mp.setDataSource(http + "cut/" + (CUT_AFTER_BYTES + cuts++) + "/long.mp4"), true,
                        w -> w == NMediaPlayer.MEDIA_STARTED));
        System.out.println();
        System.out.println("| release() in phase | median | max |");
        System.out.println("| --- | --- | --- |");
        List<Long> besideCalls;
        try (Beside beside = new Beside(media)) {
            for (Phase phase : phases) {
                List<Long> times = new ArrayList<>();
                for (int i = 0; i < RELEASE_REPEATS; ++i) times.add(releaseOnce(phase));
                System.out.printf("| %s | %.1f ms | %.1f ms |%n", phase.name(), percentile(times, 50) / 1e6,
                        Collections.max(times) / 1e6);
            }
            besideCalls = new ArrayList<>(beside.calls);
        } finally {
            server.destroy();
        }
        long over = besideCalls.stream().filter(ns -> ns > 2_000_000).count();
        System.out.println();
        System.out.println("| another player's getCurrentPosition() throughout those releases | calls | p50 | p99.9 | max | over 2 ms |");
        System.out.println("| --- | --- | --- | --- | --- | --- |");
        System.out.printf("| | %d | %.1f us | %.1f us | %.2f ms | %d |%n", besideCalls.size(),
                percentile(besideCalls, 50) / 1e3, percentileOf(besideCalls, 99.9) / 1e3,
                Collections.max(besideCalls) / 1e6, over);
    }

    static long releaseOnce(Phase phase) throws Exception {
        NMediaPlayer mp = new NMediaPlayer();
        CountDownLatch reached = new CountDownLatch(1);
        mp.setOnEventListener((p, what, a1, a2) -> {
            if (phase.until() != null && phase.until().test(what)) reached.countDown();
        });
        mp.setOnPreparedListener(p -> {
            try {
                p.start();
            } catch (IllegalStateException e) {
                // The prepared phase releases as soon as the event listener has heard 1000,
                // while this listener of the same event may still be on its way to start():
                // the player is then gone, as the phase asked.
            }
        });
        phase.setup().run(mp);
        if (phase.prepare()) mp.prepareAsync();
        if (phase.until() != null && !reached.await(WAIT_S, TimeUnit.SECONDS)) {
            throw new IllegalStateException(phase.name() + ": phase not reached");
        }
        // Give the read-ahead time to run into the cut, or the open time to begin; there is
        // no event for either.
        if (phase.name().startsWith("HTTP read")) Thread.sleep(1500);
        if (phase.name().endsWith("1 s in")) Thread.sleep(1000);
        long begin = System.nanoTime();
        mp.release();
        return System.nanoTime() - begin;
    }
}
