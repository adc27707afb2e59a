package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import com.vanto.nplayer.NMediaPlayer;
import org.junit.jupiter.api.Test;

/** setVideoScalingMode on a live player: Android's two modes and the letterbox one pass, any other is refused by name. */
class ScalingModeTest {
    @Test
    void knownModesPassAndOthersAreRefusedNamingTheMode() {
        assertEquals(1, NMediaPlayer.VIDEO_SCALING_MODE_SCALE_TO_FIT);
        assertEquals(2, NMediaPlayer.VIDEO_SCALING_MODE_SCALE_TO_FIT_WITH_CROPPING);
        assertEquals(3, NMediaPlayer.VIDEO_SCALING_MODE_LETTERBOX);
        NMediaPlayer mp = new NMediaPlayer();
        try {
            for (int mode : new int[] {0, 4, -1, Integer.MIN_VALUE, Integer.MAX_VALUE}) {
                IllegalArgumentException e =
                    assertThrows(IllegalArgumentException.class, () -> mp.setVideoScalingMode(mode));
                assertEquals("Scaling mode " + mode + " is not supported", e.getMessage());
            }
            mp.setVideoScalingMode(NMediaPlayer.VIDEO_SCALING_MODE_SCALE_TO_FIT_WITH_CROPPING);
            mp.setVideoScalingMode(NMediaPlayer.VIDEO_SCALING_MODE_LETTERBOX);
            mp.setVideoScalingMode(NMediaPlayer.VIDEO_SCALING_MODE_SCALE_TO_FIT);
        } finally {
            mp.release();
        }
    }
}
