package com.vanto.nplayer.bench;

import com.vanto.nplayer.NMediaPlayer;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Random;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Soak of the Java binding (bench/soak.sh runs it; figures in bench/README.md): many
 * new NMediaPlayer -> setDataSource (two pre-roll ads, the main video, a post-roll ad) ->
 * prepareAsync -> start -> release cycles in one VM, each released at a phase drawn at
 * random: while preparing, at a random point in each item, from inside the app's listener,
 * and while the loopback server holds the main video's open unanswered. Prints the VM's
 * RSS and thread count after the warm-up and at every checkpoint (no player alive then),
 * and the times of release() as the app sees them.
 * Each cycle's choices come from a generator seeded by (seed, cycle) alone, so a run with
 * the same seed makes the same choices. The phases are those of bench/playlist_soak.cpp.
 * Arguments: MEDIA_DIR HTTP_BASE_URL CYCLES WORKERS SEED WARMUP EVERY
 */
public final class SoakBench {
    /** A phase that a healthy player reaches in well under a second; far above is a fault. */
    static final long REACH_TIMEOUT_MS = 30_000;
    /** The clips' lengths (bench/soak.sh): a release in an item falls this far into it at most. */
    static final int PRE0_MS = 400, PRE1_MS = 1200, MAIN_MS = 1200, POST_MS = 400;
    /** A release while preparing comes this soon after prepareAsync(), at most. */
    static final int PREPARING_WINDOW_MS = 30;
    /** From the first ad's start to this long after the ads end, the main video's open hangs. */
    static final int HANG_WINDOW_MS = PRE0_MS + PRE1_MS + 500;
    /** Each player's event thread ends just after its release; a grace for that. */
    static final long THREAD_SETTLE_MS = 2_000;

    enum Phase { PREPARING, PRE_ROLL_1, PRE_ROLL_2, MAIN, POST_ROLL, IN_LISTENER, OPEN_HANGS }

    static final String[] PHASE_NAMES = {"preparing", "pre-roll ad 1", "pre-roll ad 2", "main video",
        "post-roll ad", "inside the listener", "open hangs"};

    /** Releases from inside the listener: the count-th arrival of the event what. */
    static final int[][] LISTENER_TARGETS = {
        {NMediaPlayer.MEDIA_PREPARED, 1}, {NMediaPlayer.MEDIA_AD_STARTED, 1}, {NMediaPlayer.MEDIA_AD_COMPLETED, 1},
        {NMediaPlayer.MEDIA_AD_STARTED, 2}, {NMediaPlayer.MEDIA_AD_COMPLETED, 2}, {NMediaPlayer.MEDIA_STARTED, 1},
        {NMediaPlayer.MEDIA_MAIN_COMPLETED, 1}, {NMediaPlayer.MEDIA_AD_STARTED, 3},
        {NMediaPlayer.MEDIA_ALL_COMPLETED, 1},
    };

    record Plan(Phase phase, int delayMs, int what, int count) {}

    static Plan planFor(long seed, int cycle) {
        Random rng = new Random(seed * 1_000_003L + cycle);
        Phase phase = Phase.values()[rng.nextInt(Phase.values().length)];
        switch (phase) {
            case PREPARING: return new Plan(phase, rng.nextInt(PREPARING_WINDOW_MS), 0, 0);
            case PRE_ROLL_1: return new Plan(phase, rng.nextInt(PRE0_MS), 0, 0);
            case PRE_ROLL_2: return new Plan(phase, rng.nextInt(PRE1_MS), 0, 0);
            case MAIN: return new Plan(phase, rng.nextInt(MAIN_MS), 0, 0);
            case POST_ROLL: return new Plan(phase, rng.nextInt(POST_MS), 0, 0);
            case IN_LISTENER: {
                int[] t = LISTENER_TARGETS[rng.nextInt(LISTENER_TARGETS.length)];
                return new Plan(phase, 0, t[0], t[1]);
            }
            default: return new Plan(phase, rng.nextInt(HANG_WINDOW_MS), 0, 0);
        }
    }

    /** What the worker and the player's listener share. */
    static final class Cycle {
        final int[] counts = new int[4096];
        boolean released;  // by the listener
        boolean workerReleasing;  // the worker's release() has begun
        long releaseNs = -1;
        String failure;

        synchronized int count(int what) { return what >= 0 && what < counts.length ? counts[what] : 0; }

        /** Until what has arrived n times or the listener has released; false on time-out. */
        synchronized boolean await(int what, int n) throws InterruptedException {
            long until = System.currentTimeMillis() + REACH_TIMEOUT_MS;
            while (!released && count(what) < n) {
                long left = until - System.currentTimeMillis();
                if (left <= 0) return false;
                wait(left);
            }
            return true;
        }
    }

    static String media, http;
    static long seed;

    public static void main(String[] args) throws Exception {
        media = args[0];
        http = args[1];
        int cycles = Integer.parseInt(args[2]);
        int workers = Integer.parseInt(args[3]);
        seed = Long.parseLong(args[4]);
        int warmup = Integer.parseInt(args[5]);
        int every = Integer.parseInt(args[6]);
        System.out.printf("soak: Java binding, %d cycles, %d workers, seed %d%n", cycles, workers, seed);
        long[] status = selfStatus();
        System.out.printf("soak: before the first cycle: rss %d kB, threads %d%n", status[0], status[1]);

        List<Double> all = Collections.synchronizedList(new ArrayList<>());
        List<List<Double>> perPhase = new ArrayList<>();
        for (int p = 0; p < PHASE_NAMES.length; ++p) perPhase.add(Collections.synchronizedList(new ArrayList<>()));
        AtomicInteger unreached = new AtomicInteger();
        long baseline = -1, warmRss = 0;
        boolean threadsBack = true;
        int done = 0;
        while (done < cycles) {
            final int checkpoint = done < warmup ? Math.min(warmup, cycles) : Math.min(cycles, (done / every + 1) * every);
            AtomicInteger next = new AtomicInteger(done);
            List<Thread> threads = new ArrayList<>();
            for (int w = 0; w < workers; ++w) {
                Thread t = new Thread(() -> {
                    for (int c; (c = next.getAndIncrement()) < checkpoint;) {
                        try {
                            double ms = runCycle(c);
                            all.add(ms);
                            perPhase.get(planFor(seed, c).phase().ordinal()).add(ms);
                        } catch (Exception e) {
                            unreached.incrementAndGet();
                            System.err.println("soak: cycle " + c + ": " + e);
                        }
                    }
                }, "soak worker " + w);
                t.start();
                threads.add(t);
            }
            for (Thread t : threads) t.join();
            done = checkpoint;
            long threadsNow = settledThreads(baseline < 0 ? -1 : baseline);
            status = selfStatus();
            if (baseline < 0) {
                baseline = threadsNow;
                warmRss = status[0];
                System.out.printf("soak: after the warm-up (%d cycles): rss %d kB, threads %d%n", done, status[0], threadsNow);
            } else {
                threadsBack &= threadsNow == baseline;
                System.out.printf("soak: after %d cycles: rss %d kB (%+d kB since the warm-up), threads %d%s%n", done,
                        status[0], status[0] - warmRss, threadsNow, threadsNow == baseline ? "" : "  <- not back");
            }
        }
        System.out.printf("soak: release() over %d cycles: p50 %.1f ms, p99 %.1f ms, p99.9 %.1f ms, max %.1f ms%n",
                all.size(), percentile(all, 50), percentile(all, 99), percentile(all, 99.9), percentile(all, 100));
        for (int p = 0; p < PHASE_NAMES.length; ++p) {
            List<Double> v = perPhase.get(p);
            System.out.printf("soak:   %-20s %5d cycles  p50 %6.1f  p99 %6.1f  max %6.1f ms%n", PHASE_NAMES[p], v.size(),
                    percentile(v, 50), percentile(v, 99), percentile(v, 100));
        }
        System.out.printf("soak: cycles that did not reach their phase: %d%n", unreached.get());
        System.out.printf("soak: threads back to the count after the warm-up at every checkpoint: %s%n",
                threadsBack ? "yes" : "NO");
        System.exit(unreached.get() == 0 && threadsBack ? 0 : 1);
    }

    static String playlist(String mainUrl) {
        return "#PLSEXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-VERSION:2\n#EXTINF:1,PRE_AD\n" + media
                + "/pre0.mp4\n#EXTINF:1,PRE_AD\n" + media + "/pre1.mp4\n#EXTINF:2\n" + mainUrl + "\n";
    }

    /** One cycle; the release time in ms. Throws when the phase was not reached. */
    static double runCycle(int c) throws Exception {
        Plan plan = planFor(seed, c);
        Cycle state = new Cycle();
        NMediaPlayer mp = new NMediaPlayer();
        boolean inListener = plan.phase() == Phase.IN_LISTENER;
        mp.setOnEventListener((p, what, a1, a2) -> {
            boolean releaseHere = false;
            synchronized (state) {
                if (what >= 0 && what < state.counts.length) ++state.counts[what];
                if (inListener && !state.released && what == plan.what() && state.counts[what] == plan.count()) {
                    state.released = true;
                    releaseHere = true;
                }
                state.notifyAll();
            }
            try {
                if (releaseHere) {
                    long begin = System.nanoTime();
                    p.release();
                    long ns = System.nanoTime() - begin;
                    synchronized (state) {
                        state.releaseNs = ns;
                        state.notifyAll();
                    }
                } else if (what == NMediaPlayer.MEDIA_PREPARED) {
                    p.start();
                }
            } catch (IllegalStateException e) {
                // start() that lost the race with the worker's release(): the player is
                // gone, as the app asked. Anything else is a fault.
                synchronized (state) {
                    if (!state.workerReleasing) state.failure = e.toString();
                    state.notifyAll();
                }
            }
        });
        mp.addPostADUrl(media + "/post.mp4");
        mp.setDataSource(playlist(plan.phase() == Phase.OPEN_HANGS ? http + "/hang/main.mp4" : media + "/main.mp4"));
        mp.prepareAsync();
        boolean reached = true;
        switch (plan.phase()) {
            case PREPARING: break;
            case PRE_ROLL_1: case OPEN_HANGS: reached = state.await(NMediaPlayer.MEDIA_AD_STARTED, 1); break;
            case PRE_ROLL_2: reached = state.await(NMediaPlayer.MEDIA_AD_STARTED, 2); break;
            case MAIN: reached = state.await(NMediaPlayer.MEDIA_STARTED, 1); break;
            case POST_ROLL: reached = state.await(NMediaPlayer.MEDIA_AD_STARTED, 3); break;
            case IN_LISTENER: {
                synchronized (state) {
                    long until = System.currentTimeMillis() + REACH_TIMEOUT_MS;
                    while (state.releaseNs < 0 && state.failure == null && System.currentTimeMillis() < until) {
                        state.wait(Math.max(1, until - System.currentTimeMillis()));
                    }
                    reached = state.releaseNs >= 0;
                }
                break;
            }
        }
        if (plan.delayMs() > 0) Thread.sleep(plan.delayMs());
        long ns;
        synchronized (state) {
            ns = state.releaseNs;
        }
        if (ns < 0) {
            synchronized (state) {
                state.workerReleasing = true;
            }
            long begin = System.nanoTime();
            mp.release();
            ns = System.nanoTime() - begin;
        }
        if (!reached || state.failure != null) {
            throw new IllegalStateException(PHASE_NAMES[plan.phase().ordinal()] + " not reached"
                    + (state.failure != null ? ": " + state.failure : ""));
        }
        return ns / 1e6;
    }

    /** VmRSS in kB and Threads of this VM. */
    static long[] selfStatus() throws IOException {
        long[] out = new long[2];
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) out[0] = Long.parseLong(line.substring(6).trim().split("\\s+")[0]);
            if (line.startsWith("Threads:")) out[1] = Long.parseLong(line.substring(8).trim());
        }
        return out;
    }

    /** The thread count once it equals want (or settles, with want -1), at most after the grace. */
    static long settledThreads(long want) throws Exception {
        long until = System.currentTimeMillis() + THREAD_SETTLE_MS;
        long threads = selfStatus()[1];
        while (System.currentTimeMillis() < until && threads != want) {
            Thread.sleep(20);
            threads = selfStatus()[1];
        }
        return threads;
    }

    static double percentile(List<Double> values, double p) {
        if (values.isEmpty()) return -1;
        List<Double> sorted;
        synchronized (values) {
            sorted = new ArrayList<>(values);
        }
        Collections.sort(sorted);
        int rank = (int) Math.ceil(p / 100.0 * sorted.size());
        return sorted.get(Math.min(sorted.size() - 1, Math.max(0, rank - 1)));
    }
}
