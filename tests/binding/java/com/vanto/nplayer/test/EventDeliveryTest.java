package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vanto.nplayer.NMediaPlayer;
import java.lang.ref.WeakReference;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/**
 * Events from native threads to the app's listeners: the thread is attached at its first
 * event and stays attached until it ends, events reach the player's own thread in order, and
 * an exception thrown on the way costs that one event only.
 */
class EventDeliveryTest {
    static final int WHAT = NMediaPlayer.MEDIA_BUFFERED_PERCENT;
    static final int ARG2 = 77;
    static final int COUNT = 20;

    NMediaPlayer mp;
    long listener;

    @AfterEach
    void tearDown() {
        if (listener != 0) NativeProbe.deleteListener(listener);
        if (mp != null) mp.release();
    }

    Events attach(NMediaPlayer player) {
        mp = player;
        Events events = new Events();
        mp.setOnEventListener(events);
        listener = NativeProbe.newListener(mp, new WeakReference<>(mp));
        return events;
    }

    /** The live threads the listener attached (named so by it). */
    static long lastingAttached() {
        return Thread.getAllStackTraces().keySet().stream()
                .filter(t -> t.getName().equals("nplayer native events")).count();
    }

    @Test
    void eventsFromAnUnattachedThreadArriveInOrderOnThePlayersThreadAndItIsDetachedAsItEnds() throws Exception {
        Events events = attach(new NMediaPlayer());
        long before = lastingAttached();
        assertTrue(NativeProbe.notifyFromNativeThread(listener, WHAT, ARG2, COUNT, false));
        assertEquals(before, lastingAttached(), "the ended native thread is still attached");
        assertTrue(events.awaitCount(COUNT, Events.WAIT_MS));
        List<Events.Event> all = events.all();
        for (int i = 0; i < COUNT; ++i) {
            Events.Event e = all.get(i);
            assertEquals(List.of(WHAT, i, ARG2), List.of(e.what, e.arg1, e.arg2));
            assertEquals("NMediaPlayer events", e.thread);
        }
    }

    @Test
    void anEventFromAJavaThreadLeavesItAttached() throws Exception {
        Events events = attach(new NMediaPlayer());
        assertTrue(NativeProbe.notifyHere(listener, WHAT, 5, ARG2));
        assertNotNull(events.await(e -> e.what == WHAT && e.arg1 == 5, Events.WAIT_MS));
    }

    /**
     * Events handed over before a reset but not yet run by the app's executor belong to the
     * old source and are dropped; one handed over after it is delivered.
     */
    @Test
    void eventsStillWaitingForTheAppsThreadAtAResetAreDropped() throws Exception {
        List<Runnable> waiting = Collections.synchronizedList(new ArrayList<>());
        ExecutorService pool = Executors.newSingleThreadExecutor();
        try {
            Events events = attach(new NMediaPlayer(waiting::add));
            assertTrue(NativeProbe.notifyFromNativeThread(listener, WHAT, ARG2, COUNT, false));
            mp.reset();
            assertTrue(NativeProbe.notifyFromNativeThread(listener, WHAT + 1, ARG2, 1, false));
            List<Runnable> handed;
            synchronized (waiting) {
                handed = new ArrayList<>(waiting);
            }
            assertEquals(COUNT + 1, handed.size());
            handed.forEach(pool::execute);
            assertNotNull(events.await(e -> e.what == WHAT + 1, Events.WAIT_MS));
            pool.shutdown();
            assertTrue(pool.awaitTermination(Events.WAIT_MS, TimeUnit.MILLISECONDS));
            assertEquals(List.of(WHAT + 1), events.codes());
        } finally {
            pool.shutdownNow();
        }
    }

    /**
     * An app executor that fails every other hand-over: the exception is thrown inside
     * postEventFromNative, on the native thread, which goes on delivering. The thread that
     * stays attached between events is where a pending exception would do harm.
     */
    @Test
    void anExceptionInsidePostEventFromNativeCostsOneEvent() throws Exception {
        for (boolean preattached : new boolean[] {false, true}) {
            ExecutorService pool = Executors.newSingleThreadExecutor();
            AtomicInteger calls = new AtomicInteger();
            try {
                Events events = attach(new NMediaPlayer(r -> {
                    if (calls.getAndIncrement() % 2 == 1) throw new IllegalStateException("app executor fault");
                    pool.execute(r);
                }));
                assertTrue(NativeProbe.notifyFromNativeThread(listener, WHAT, ARG2, COUNT, preattached));
                assertTrue(events.awaitCount(COUNT / 2, Events.WAIT_MS));
                List<Events.Event> all = events.all();
                for (int i = 0; i < COUNT / 2; ++i) assertEquals(2 * i, all.get(i).arg1);
            } finally {
                tearDown();
                listener = 0;
                mp = null;
                pool.shutdown();
            }
        }
    }

    @Test
    void aThrowingListenerDoesNotStopLaterEvents() throws Exception {
        Events events = attach(new NMediaPlayer());
        mp.setOnBufferingUpdateListener((player, percent) -> {
            if (percent % 3 == 0) throw new IllegalStateException("listener fault " + percent);
        });
        assertTrue(NativeProbe.notifyFromNativeThread(listener, WHAT, ARG2, COUNT, false));
        assertTrue(events.awaitCount(COUNT, Events.WAIT_MS));
        assertEquals(COUNT - 1, events.all().get(COUNT - 1).arg1);
    }

    @Test
    void deletingTheListenerReleasesItsEventTarget() throws Exception {
        mp = new NMediaPlayer();
        Object target = new WeakReference<>(mp);
        WeakReference<Object> watch = new WeakReference<>(target);
        listener = NativeProbe.newListener(mp, target);
        target = null;
        System.gc();
        assertNotNull(watch.get(), "the listener holds its target");
        NativeProbe.deleteListener(listener);
        listener = 0;
        for (int i = 0; i < 100 && watch.get() != null; ++i) {
            System.gc();
            Thread.sleep(10);  // the collector has no event to wait on
        }
        assertNull(watch.get());
    }

    @Test
    void eventsOfACollectedPlayerAreDropped() throws Exception {
        mp = new NMediaPlayer();
        NMediaPlayer gone = new NMediaPlayer();
        WeakReference<NMediaPlayer> watch = new WeakReference<>(gone);
        listener = NativeProbe.newListener(mp, watch);
        gone = null;
        for (int i = 0; i < 100 && watch.get() != null; ++i) {
            System.gc();
            Thread.sleep(10);
        }
        assertNull(watch.get());
        assertTrue(NativeProbe.notifyFromNativeThread(listener, WHAT, ARG2, 3, false));
    }
}
