package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;

import com.vanto.nplayer.EGLUtil;
import com.vanto.nplayer.NMediaPlayer;
import java.util.LinkedHashSet;
import java.util.Set;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/**
 * setVideoScalingMode through the binding: the mode reaches the drawing, Android's two modes
 * and the letterbox one pass, and any other is refused naming the mode.
 */
class ScalingModeTest {
    NMediaPlayer mp;

    @AfterEach
    void tearDown() {
        EGLUtil.setFrameSink(null);
        if (mp != null) mp.release();
    }

    /**
     * The 4:3 blue main clip on the default 16:9 surface, letterboxed: 480 x 360 in the
     * middle, black bars of 80 at the sides. The mode is set before the data source and kept.
     */
    @Test
    void letterboxDrawsBlackBarsBesideThePicture() throws Exception {
        Set<String> seen = new LinkedHashSet<>();
        EGLUtil.setFrameSink((w, h, rgba) -> {
            int side = ((h / 2) * w + w / 16) * 4, centre = ((h / 2) * w + w / 2) * 4;
            String pair = Colours.name(rgba[side] & 0xff, rgba[side + 1] & 0xff, rgba[side + 2] & 0xff) + "|"
                + Colours.name(rgba[centre] & 0xff, rgba[centre + 1] & 0xff, rgba[centre + 2] & 0xff);
            synchronized (seen) {
                seen.add(pair);
            }
        });
        mp = new NMediaPlayer();
        Events events = new Events();
        mp.setOnEventListener(events);
        mp.setOnPreparedListener(NMediaPlayer::start);
        mp.setVideoScalingMode(NMediaPlayer.VIDEO_SCALING_MODE_LETTERBOX);
        mp.setDataSource(Media.path("main.mp4"));
        mp.prepareAsync();
        assertNotNull(events.await(NMediaPlayer.MEDIA_COMPLETED));
        synchronized (seen) {
            assertEquals(Set.of("black|blue"), seen);
        }
    }

    @Test
    void knownModesPassAndOthersAreRefusedNamingTheMode() {
        assertEquals(1, NMediaPlayer.VIDEO_SCALING_MODE_SCALE_TO_FIT);
        assertEquals(2, NMediaPlayer.VIDEO_SCALING_MODE_SCALE_TO_FIT_WITH_CROPPING);
        assertEquals(3, NMediaPlayer.VIDEO_SCALING_MODE_LETTERBOX);
        mp = new NMediaPlayer();
        for (int mode : new int[] {0, 4, -1, Integer.MIN_VALUE, Integer.MAX_VALUE}) {
            IllegalArgumentException e =
                assertThrows(IllegalArgumentException.class, () -> mp.setVideoScalingMode(mode));
            assertEquals("Scaling mode " + mode + " is not supported", e.getMessage());
        }
        mp.setVideoScalingMode(NMediaPlayer.VIDEO_SCALING_MODE_SCALE_TO_FIT_WITH_CROPPING);
        mp.setVideoScalingMode(NMediaPlayer.VIDEO_SCALING_MODE_LETTERBOX);
        mp.setVideoScalingMode(NMediaPlayer.VIDEO_SCALING_MODE_SCALE_TO_FIT);
    }
}
