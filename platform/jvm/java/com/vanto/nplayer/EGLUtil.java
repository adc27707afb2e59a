package com.vanto.nplayer;

import java.util.concurrent.atomic.AtomicInteger;

/**
 * The app's EGL helper on this machine: the player's drawing code calls these four static
 * methods on its renderer thread, and they set up, size, present and release a headless
 * EGL pbuffer (Mesa) current on that thread. Each renderer thread has a surface of its own.
 *
 * <p>For tests and tools: the size the next surfaces report, a sink that receives every
 * presented frame's pixels (on the renderer thread, before the frame is swapped), and a
 * count of presented frames.
 */
public final class EGLUtil {
    /** Default surface size, a 16:9 phone window. */
    public static final int DEFAULT_WIDTH = 640;
    public static final int DEFAULT_HEIGHT = 360;

    /** Receives a frame as RGBA bytes, rows top-down, 4 bytes a pixel, no padding. */
    public interface FrameSink { void onFrame(int width, int height, byte[] rgba); }

    static { System.loadLibrary("nplayer_eglutil"); }

    private static volatile int sWidth = DEFAULT_WIDTH;
    private static volatile int sHeight = DEFAULT_HEIGHT;
    private static volatile FrameSink sSink;
    private static final AtomicInteger sPresented = new AtomicInteger();

    private EGLUtil() {}

    public static boolean InitEGL() { return nativeInit(sWidth, sHeight); }

    public static void ReleaseEGL() { nativeRelease(); }

    public static void UpdateSurface() {
        FrameSink sink = sSink;
        if (sink == null) {
            if (nativePresent(null)) sPresented.incrementAndGet();
            return;
        }
        int[] size = new int[2];
        byte[][] frame = new byte[1][];
        if (!nativePresent(frame)) return;
        sPresented.incrementAndGet();
        nativeSize(size);
        if (frame[0] != null) sink.onFrame(size[0], size[1], frame[0]);
    }

    public static void UpdateSize(int[] size) { nativeSize(size); }

    /**
     * Asked once per player: true, since Mesa's llvmpipe behind these surfaces must not draw
     * for two threads at once (it crashes now and then when it does), so the player's drawing
     * takes a process-wide turn for each frame. An Android app's helper needs no such method.
     */
    public static boolean DrawsAlone() { return true; }

    /** The size surfaces made from now on report; the window's size on a phone. */
    public static void setSurfaceSize(int width, int height) {
        sWidth = width;
        sHeight = height;
    }

    /** Every presented frame goes to {@code sink}; null stops that. */
    public static void setFrameSink(FrameSink sink) { sSink = sink; }

    public static int presentedFrames() { return sPresented.get(); }

    private static native boolean nativeInit(int width, int height);
    private static native void nativeRelease();
    // Presents the frame drawn since the last call; with {@code frame}, reads it first into
    // frame[0]. False when the thread has no surface.
    private static native boolean nativePresent(byte[][] frame);
    private static native void nativeSize(int[] size);
}
