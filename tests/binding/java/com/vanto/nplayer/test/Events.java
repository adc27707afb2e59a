package com.vanto.nplayer.test;

import com.vanto.nplayer.NMediaPlayer;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Predicate;

/** Records every event a player delivers, with the thread it arrived on. */
public final class Events implements NMediaPlayer.OnEventListener {
    /** Longest wait for an event a test expects; generous, for a loaded machine. */
    public static final long WAIT_MS = 30_000;

    public static final class Event {
        public final int what, arg1, arg2;
        public final String thread;
        public final long atNs;

        Event(int what, int arg1, int arg2) {
            this.what = what;
            this.arg1 = arg1;
            this.arg2 = arg2;
            this.thread = Thread.currentThread().getName();
            this.atNs = System.nanoTime();
        }

        @Override
        public String toString() { return what + "(" + arg1 + "," + arg2 + ")"; }
    }

    private final List<Event> events = new ArrayList<>();

    @Override
    public synchronized void onEvent(NMediaPlayer mp, int what, int arg1, int arg2) {
        events.add(new Event(what, arg1, arg2));
        notifyAll();
    }

    public synchronized List<Event> all() { return new ArrayList<>(events); }

    /** The codes seen, leaving out the periodic ones (position, countdown). */
    public synchronized List<Integer> codes() {
        List<Integer> codes = new ArrayList<>();
        for (Event e : events) {
            if (e.what != NMediaPlayer.MEDIA_POSITION && e.what != NMediaPlayer.MEDIA_AD_COUNTDOWN) codes.add(e.what);
        }
        return codes;
    }

    /** Waits for the first event matching `p`; null when none came in time. */
    public synchronized Event await(Predicate<Event> p, long timeoutMs) throws InterruptedException {
        long deadline = System.currentTimeMillis() + timeoutMs;
        while (true) {
            for (Event e : events) if (p.test(e)) return e;
            long left = deadline - System.currentTimeMillis();
            if (left <= 0) return null;
            wait(left);
        }
    }

    public Event await(int what) throws InterruptedException { return await(e -> e.what == what, WAIT_MS); }

    /** Waits for the n-th (1, 2, ...) event `what`. */
    public synchronized Event awaitNth(int what, int n) throws InterruptedException {
        long deadline = System.currentTimeMillis() + WAIT_MS;
        while (true) {
            int seen = 0;
            for (Event e : events) if (e.what == what && ++seen == n) return e;
            long left = deadline - System.currentTimeMillis();
            if (left <= 0) return null;
            wait(left);
        }
    }

    /** Waits until `count` events have arrived. */
    public synchronized boolean awaitCount(int count, long timeoutMs) throws InterruptedException {
        long deadline = System.currentTimeMillis() + timeoutMs;
        while (events.size() < count) {
            long left = deadline - System.currentTimeMillis();
            if (left <= 0) return false;
            wait(left);
        }
        return true;
    }
}
