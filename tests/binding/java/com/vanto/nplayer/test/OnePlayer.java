package com.vanto.nplayer.test;

import com.vanto.nplayer.NMediaPlayer;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;

/** A test's own player, its every event recorded, made before each test and released after it. */
abstract class OnePlayer {
    NMediaPlayer mp;
    Events events = new Events();

    @BeforeEach
    void makePlayer() {
        mp = new NMediaPlayer();
        mp.setOnEventListener(events);
    }

    @AfterEach
    void releasePlayer() {
        mp.release();
    }
}
