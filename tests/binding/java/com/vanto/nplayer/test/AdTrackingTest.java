package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vanto.nplayer.NMediaPlayer;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicBoolean;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/**
 * Ad tracking on real clips from Java: the playlist's two 2 s pre-roll ads, the first
 * skipped from the listener as soon as it may be, the second played out with every
 * milestone as it is heard.
 */
class AdTrackingTest {
    static final int AD_MS = 2000;
    static final int SKIP_OFFSET_MS = 500;
    /** How late the impression may come after the sound it is measured against has begun. */
    static final int IMPRESSION_LATE_MS = 500;

    NMediaPlayer mp;

    @AfterEach
    void tearDown() {
        if (mp != null) mp.release();
    }

    @Test
    void milestonesOfAnAdPlayedAndASkipFromTheListener() throws Exception {
        mp = new NMediaPlayer();
        Events events = new Events();
        mp.setOnEventListener(events);
        AtomicBoolean skipped = new AtomicBoolean();
        List<List<Integer>> calls = new ArrayList<>();
        mp.setOnADListener(new NMediaPlayer.OnADListener() {
            public void onADStarted(NMediaPlayer p, int index) {}
            public void onADEnded(NMediaPlayer p, int index) {}
            public void onADCountdown(NMediaPlayer p, int seconds) {}
            public void onPlaylistEnd(NMediaPlayer p) {}
            @Override
            public void onADProgress(NMediaPlayer p, int index, int milestone) {
                synchronized (calls) { calls.add(List.of(1050, index, milestone)); }
            }
            @Override
            public void onADSkippable(NMediaPlayer p, int index) {
                synchronized (calls) { calls.add(List.of(1051, index)); }
                if (index == 0) skipped.set(p.skipAd());
            }
            @Override
            public void onADSkipped(NMediaPlayer p, int index) {
                synchronized (calls) { calls.add(List.of(1052, index)); }
            }
        });
        mp.setOnPreparedListener(NMediaPlayer::start);
        assertFalse(mp.skipAd(), "no ad plays yet");
        mp.setAdSkipOffset(SKIP_OFFSET_MS);
        mp.setDataSource(Media.playlist());
        mp.prepareAsync();
        assertNotNull(events.await(NMediaPlayer.MEDIA_ALL_COMPLETED), events.all().toString());
        assertTrue(skipped.get(), "skipAd() once the first ad was skippable");

        List<List<Integer>> ads = new ArrayList<>();
        long impression = -1;
        long[] milestoneAt = new long[5];
        for (Events.Event e : events.all()) {
            if (e.what == 1011 || e.what == 1012 || e.what == 1050 || e.what == 1052)
                ads.add(List.of(e.what, e.arg1, e.what == 1050 ? e.arg2 : 0));
            if (e.what == 1051) ads.add(List.of(e.what, e.arg1, e.arg2));
            if (e.what == 1050 && e.arg1 == 1) milestoneAt[e.arg2] = e.atNs;
        }
        // The first ad: its impression, then skippable, skipped, and nothing more of it (its
        // first quartile lies at the offset too, so it may come just before).
        List<List<Integer>> first = new ArrayList<>();
        for (List<Integer> a : ads) if (a.get(1) == 0) first.add(a);
        first.remove(List.of(1050, 0, 1));
        assertEquals(List.of(List.of(1011, 0, 0), List.of(1050, 0, 0), List.of(1051, 0, SKIP_OFFSET_MS),
                List.of(1052, 0, 0)), first, events.all().toString());
        // The second plays out: every milestone in order, its skippable mark among them.
        List<List<Integer>> second = new ArrayList<>();
        for (List<Integer> a : ads) if (a.get(1) == 1 && a.get(0) != 1051) second.add(a);
        assertEquals(List.of(List.of(1011, 1, 0), List.of(1050, 1, 0), List.of(1050, 1, 1), List.of(1050, 1, 2),
                List.of(1050, 1, 3), List.of(1050, 1, 4), List.of(1012, 1, 0)), second, events.all().toString());
        // Quartiles as heard, within generous bounds of a shared machine. The impression waits
        // for the first picture, which the Java bridge's shader compile for the new engine holds
        // back by some hundred milliseconds in a sanitizer build on a loaded machine.
        for (int q = 1; q <= 3; ++q) {
            long afterMs = (milestoneAt[q] - milestoneAt[0]) / 1_000_000;
            assertTrue(afterMs >= q * AD_MS / 4 - IMPRESSION_LATE_MS && afterMs <= q * AD_MS / 4 + 1500,
                    "milestone " + q + " " + afterMs + " ms after the impression");
        }
        synchronized (calls) {
            assertTrue(calls.contains(List.of(1052, 0)), calls.toString());
            assertTrue(calls.contains(List.of(1050, 1, 4)), calls.toString());
        }
        assertFalse(mp.skipAd(), "no ad plays any more");
    }
}
