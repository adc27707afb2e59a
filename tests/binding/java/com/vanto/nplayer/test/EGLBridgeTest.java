package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import com.vanto.nplayer.EGLUtil;
import com.vanto.nplayer.NMediaPlayer;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * The EGL bridge from a native drawing thread through JNI into the Java EGL class and on to
 * a real EGL pbuffer; the drawn pixels are read back through EGLUtil's frame sink.
 */
class EGLBridgeTest {
    static final String DEFAULT_PATH = "com/vanto/nplayer/EGLUtil";

    static final class Frames implements EGLUtil.FrameSink {
        final List<int[]> centres = new ArrayList<>();  // {width, height, r, g, b}

        @Override
        public synchronized void onFrame(int width, int height, byte[] rgba) {
            int at = ((height / 2) * width + width / 2) * 4;
            centres.add(new int[] {width, height, rgba[at] & 0xff, rgba[at + 1] & 0xff, rgba[at + 2] & 0xff});
        }
    }

    Frames frames = new Frames();

    @BeforeAll
    static void loadBinding() {
        new NMediaPlayer().release();
    }

    @AfterEach
    void restore() {
        EGLUtil.setFrameSink(null);
        EGLUtil.setSurfaceSize(EGLUtil.DEFAULT_WIDTH, EGLUtil.DEFAULT_HEIGHT);
        NMediaPlayer.setEGLClassPath(DEFAULT_PATH);
        TestEGL.reset(TestEGL.Mode.DELEGATE);
    }

    /** {surface width, height, colour drawn}. */
    static final int[][] DRAWS = {{640, 360, 0xff0000}, {320, 180, 0x00ff00}, {64, 64, 0x0000ff}};

    @Test
    void aBridgeBuiltOnAJavaThreadDrawsFromANativeThreadAttachedPerCall() {
        EGLUtil.setFrameSink(frames);
        for (int[] d : DRAWS) {
            EGLUtil.setSurfaceSize(d[0], d[1]);
            long egl = NativeProbe.newEGL();
            int[] r = NativeProbe.drawOnNativeThread(egl, d[2], 2);
            NativeProbe.deleteEGL(egl);
            assertArrayEquals(new int[] {1, d[0], d[1], 1}, r, "init, width, height, detached");
        }
        assertEquals(2 * DRAWS.length, frames.centres.size());
        for (int i = 0; i < frames.centres.size(); ++i) {
            int[] d = DRAWS[i / 2];
            assertArrayEquals(new int[] {d[0], d[1], d[2] >> 16, (d[2] >> 8) & 0xff, d[2] & 0xff},
                    frames.centres.get(i));
        }
    }

    @Test
    void aBridgeFromNewEGLOnANativeThreadWorksAlike() {
        EGLUtil.setFrameSink(frames);
        long egl = NativeProbe.newEGLOnNativeThread();
        int[] r = NativeProbe.drawOnNativeThread(egl, 0xff00ff, 1);
        NativeProbe.deleteEGL(egl);
        assertArrayEquals(new int[] {1, EGLUtil.DEFAULT_WIDTH, EGLUtil.DEFAULT_HEIGHT, 1}, r);
        assertArrayEquals(new int[] {EGLUtil.DEFAULT_WIDTH, EGLUtil.DEFAULT_HEIGHT, 255, 0, 255},
                frames.centres.get(0));
    }

    /** {mode, expected InitEGL result, width, height}: what the drawing code gets. */
    static final Object[][] MISBEHAVING = {
        {TestEGL.Mode.FIXED_SIZE, 1, TestEGL.FIXED_WIDTH, TestEGL.FIXED_HEIGHT},
        {TestEGL.Mode.SILENT_SIZE, 1, 0, 0},
        {TestEGL.Mode.THROW_IN_INIT, 0, 0, 0},
        {TestEGL.Mode.THROW_IN_PRESENT, 1, EGLUtil.DEFAULT_WIDTH, EGLUtil.DEFAULT_HEIGHT},
    };

    @Test
    void whatTheEGLClassDoesReachesTheDrawingCodeAndItsExceptionsStayBehind() {
        NMediaPlayer.setEGLClassPath(TestEGL.PATH);
        for (Object[] row : MISBEHAVING) {
            TestEGL.reset((TestEGL.Mode) row[0]);
            long egl = NativeProbe.newEGL();
            int[] r = NativeProbe.drawOnNativeThread(egl, 0xffffff, 3);
            NativeProbe.deleteEGL(egl);
            // With no surface, UpdateSize reaches a class that writes nothing: 0 x 0.
            int[] expected = {(Integer) row[1], (Integer) row[2], (Integer) row[3], 1};
            assertArrayEquals(expected, r, row[0].toString());
            assertEquals(3, TestEGL.presents.get(), row[0] + ": every frame reaches the class");
        }
    }

    /**
     * {class path, TestEGL's mode, whether the bridge draws alone}: the desktop EGLUtil (whose
     * llvmpipe must not draw for two threads at once) and a class delegating to it say yes;
     * a class without the method, or whose method throws, leaves frames drawn side by side,
     * and the bridge draws on either way.
     */
    static final Object[][] DRAWS_ALONE = {
        {DEFAULT_PATH, TestEGL.Mode.DELEGATE, true},
        {TestEGL.PATH, TestEGL.Mode.DELEGATE, true},
        {TestEGL.PATH, TestEGL.Mode.THROW_IN_DRAWS_ALONE, false},
        {BareEGL.PATH, TestEGL.Mode.DELEGATE, false},
    };

    @Test
    void theBridgeAsksItsClassOnceWhetherItDrawsAlone() {
        for (Object[] row : DRAWS_ALONE) {
            String what = row[0] + " " + row[1];
            NMediaPlayer.setEGLClassPath((String) row[0]);
            TestEGL.reset((TestEGL.Mode) row[1]);
            long egl = NativeProbe.newEGL();
            boolean alone = NativeProbe.drawsAlone(egl);
            int[] r = NativeProbe.drawOnNativeThread(egl, 0x00ff00, 1);
            NativeProbe.deleteEGL(egl);
            assertEquals(row[2], alone, what);
            assertEquals(1, r[0], what + ": and the bridge still draws");
        }
    }

    @Test
    void theClassPathKeepsAtMost1023Characters() {
        String longest = "a/".repeat(511) + "b";  // 1023
        String tooLong = "c/".repeat(750);         // 1500
        String[][] rows = {{DEFAULT_PATH, DEFAULT_PATH}, {longest, longest}, {tooLong, tooLong.substring(0, 1023)}};
        for (String[] row : rows) {
            NMediaPlayer.setEGLClassPath(row[0]);
            assertEquals(row[1], NativeProbe.eglClassPath());
        }
        assertEquals("setEGLClassPath: the class path is null",
            assertThrows(IllegalArgumentException.class, () -> NMediaPlayer.setEGLClassPath(null)).getMessage());
    }

    @Test
    void aClassPathThatNamesNoClassThrowsAndLeavesAnEmptyBridge() {
        NMediaPlayer.setEGLClassPath("com/vanto/nplayer/NoSuchEGL");
        RuntimeException e = assertThrows(RuntimeException.class, NativeProbe::newEGL);
        assertEquals(RuntimeException.class, e.getClass());
        assertEquals("prepare: the EGL class com/vanto/nplayer/NoSuchEGL was not found (see setEGLClassPath); "
            + "the video is not drawn", e.getMessage());
        long egl = NativeProbe.newEGLOnNativeThread();  // an empty bridge; its error went to stderr
        assertArrayEquals(new int[] {0, -1, -1, 1}, NativeProbe.drawOnNativeThread(egl, 0, 1));
        NativeProbe.deleteEGL(egl);
    }
}
