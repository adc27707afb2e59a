package com.vanto.nplayer.test;

import com.vanto.nplayer.EGLUtil;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * An EGL helper class for tests, set with NMediaPlayer.setEGLClassPath: it draws through
 * EGLUtil, counts its calls, and can misbehave the ways an app's class might.
 */
public final class TestEGL {
    public enum Mode { DELEGATE, THROW_IN_INIT, THROW_IN_PRESENT, FIXED_SIZE, SILENT_SIZE, THROW_IN_DRAWS_ALONE }

    public static final String PATH = "com/vanto/nplayer/test/TestEGL";
    public static final int FIXED_WIDTH = 640;
    public static final int FIXED_HEIGHT = 360;

    public static volatile Mode mode = Mode.DELEGATE;
    public static final AtomicInteger inits = new AtomicInteger();
    public static final AtomicInteger presents = new AtomicInteger();

    private TestEGL() {}

    public static void reset(Mode m) {
        mode = m;
        inits.set(0);
        presents.set(0);
    }

    public static boolean InitEGL() {
        inits.incrementAndGet();
        if (mode == Mode.THROW_IN_INIT) throw new IllegalStateException("no surface here");
        return EGLUtil.InitEGL();
    }

    public static void ReleaseEGL() { EGLUtil.ReleaseEGL(); }

    public static void UpdateSurface() {
        presents.incrementAndGet();
        EGLUtil.UpdateSurface();
        if (mode == Mode.THROW_IN_PRESENT) throw new IllegalStateException("present failed");
    }

    /** It draws through EGLUtil, so it draws alone as EGLUtil does. */
    public static boolean DrawsAlone() {
        if (mode == Mode.THROW_IN_DRAWS_ALONE) throw new IllegalStateException("cannot tell");
        return EGLUtil.DrawsAlone();
    }

    public static void UpdateSize(int[] size) {
        if (mode == Mode.FIXED_SIZE) {
            size[0] = FIXED_WIDTH;
            size[1] = FIXED_HEIGHT;
        } else if (mode != Mode.SILENT_SIZE) {
            EGLUtil.UpdateSize(size);
        }
    }
}
