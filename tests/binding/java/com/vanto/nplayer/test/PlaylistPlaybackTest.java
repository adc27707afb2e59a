package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;

import com.vanto.nplayer.EGLUtil;
import com.vanto.nplayer.NMediaPlayer;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/** A playlist played end to end from Java, its pictures read back through EGLUtil. */
class PlaylistPlaybackTest {
    /** The events that mark the playlist's progress; position ticks and countdowns vary. */
    static final Set<Integer> MILESTONES = Set.of(1000, 1011, 1012, 1017, 1018, 1001, 1019);

    NMediaPlayer mp;

    @AfterEach
    void tearDown() {
        EGLUtil.setFrameSink(null);
        if (mp != null) mp.release();
    }

    @Test
    void twoPreRollsTheMainVideoAndAPostRollInOrder() throws Exception {
        Colours colours = new Colours();
        EGLUtil.setFrameSink(colours);
        mp = new NMediaPlayer();
        Events events = new Events();
        mp.setOnEventListener(events);
        // The listener calls back into the player on the player's own event thread.
        mp.setOnPreparedListener(NMediaPlayer::start);
        mp.setDataSource(Media.playlist());
        mp.addPostADUrl(Media.path("post.mp4"));
        mp.prepareAsync();
        assertNotNull(events.await(NMediaPlayer.MEDIA_ALL_COMPLETED));
        List<List<Integer>> milestones = new ArrayList<>();
        int sizes = 0;
        for (Events.Event e : events.all()) {
            assertEquals("NMediaPlayer events", e.thread);
            if (MILESTONES.contains(e.what)) milestones.add(List.of(e.what, e.arg1));
            if (e.what == NMediaPlayer.MEDIA_VIDEO_SIZE && e.arg1 == 320 && e.arg2 == 240) ++sizes;
        }
        assertEquals(List.of(List.of(1000, 0), List.of(1011, 0), List.of(1012, 0), List.of(1011, 1), List.of(1012, 1),
                List.of(1017, 0), List.of(1018, 0), List.of(1001, 0), List.of(1011, 0), List.of(1012, 0),
                List.of(1019, 0)), milestones, events.all().toString());
        assertEquals(4, sizes, "one picture size per item");
        assertEquals(List.of("red", "green", "blue", "white"), colours.runs());
    }
}
