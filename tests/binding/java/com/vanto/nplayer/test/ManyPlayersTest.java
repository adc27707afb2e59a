package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;

import com.vanto.nplayer.EGLUtil;
import com.vanto.nplayer.NMediaPlayer;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import org.junit.jupiter.api.Test;

/** Eight players at once in one VM, each with its own handle, events and surface. */
class ManyPlayersTest {
    static final int PLAYERS = 8;

    @Test
    void eightPlayersPlayToTheirEnds() throws Exception {
        Colours colours = new Colours();
        EGLUtil.setFrameSink(colours);
        List<NMediaPlayer> players = new ArrayList<>();
        List<Events> events = new ArrayList<>();
        Set<Integer> handles = new HashSet<>();
        try {
            for (int i = 0; i < PLAYERS; ++i) {
                NMediaPlayer mp = new NMediaPlayer();
                Events e = new Events();
                mp.setOnEventListener(e);
                mp.setOnPreparedListener(NMediaPlayer::start);
                mp.setDataSource(Media.path("main.mp4"));
                mp.prepareAsync();
                players.add(mp);
                events.add(e);
                handles.add(Players.handle(mp));
            }
            assertEquals(PLAYERS, handles.size());
            for (Events e : events) {
                assertNotNull(e.await(NMediaPlayer.MEDIA_ALL_COMPLETED), e.all().toString());
                assertEquals(List.of(1030, 1000, 1017, 1018, 1001, 1019),
                        e.codes().stream().filter(c -> c != 2004).toList());
            }
            assertEquals(List.of("blue"), colours.runs());
            assertNotEquals(0, colours.frames());
        } finally {
            EGLUtil.setFrameSink(null);
            for (NMediaPlayer mp : players) mp.release();
        }
    }
}
