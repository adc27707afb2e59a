package com.vanto.nplayer;

import android.view.Surface;
import android.view.SurfaceHolder;
import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * The app's EGL helper on this machine: the player's drawing code calls these four static
 * methods on its renderer thread, and they set up, size, present and release a headless
 * EGL pbuffer (Mesa) current on that thread. Each renderer thread has a surface of its own.
 *
 * <p>The window: one, with a {@link SurfaceHolder} whose callbacks an app gets as on Android
 * ({@link #holder}). Tests take its surface away ({@link #destroySurface}), give a new one
 * ({@link #createSurface}) and resize it ({@link #changeSurface}). While it is gone nothing
 * is presented and InitEGL fails, as an app's helper has no window to make an EGL surface
 * of; the presents and the window's changes are serialised under one lock, so once
 * destroySurface returns no frame reaches the old surface.
 *
 * <p>A drawing thread's EGL context lasts as long as the thread, across its surfaces, as an
 * app keeps its context while its window is gone; the player's drawing keeps its compiled
 * programs in it ({@link #KeptProgram}, {@link #KeepProgram}), so that a new surface
 * compiles no shaders.
 *
 * <p>For tests and tools: the size the next surfaces report, a sink that receives every
 * presented frame's pixels (on the renderer thread, before the frame is swapped), and
 * counts of presented frames and of the programs kept and handed back.
 */
public final class EGLUtil {
    /** Default surface size, a 16:9 phone window. */
    public static final int DEFAULT_WIDTH = 640;
    public static final int DEFAULT_HEIGHT = 360;

    /** The window's pixel format as surfaceChanged reports it: Android's PixelFormat.RGBA_8888. */
    public static final int FORMAT_RGBA_8888 = 1;

    /** Receives a frame as RGBA bytes, rows top-down, 4 bytes a pixel, no padding. */
    public interface FrameSink { void onFrame(int width, int height, byte[] rgba); }

    static { System.loadLibrary("nplayer_eglutil"); }

    private static volatile int sWidth = DEFAULT_WIDTH;
    private static volatile int sHeight = DEFAULT_HEIGHT;
    private static volatile FrameSink sSink;
    private static final AtomicInteger sPresented = new AtomicInteger();
    private static final AtomicInteger sProgramsKept = new AtomicInteger();
    private static final AtomicInteger sProgramsHandedBack = new AtomicInteger();

    // Guards sSurface and every present and surface set-up against the window's changes.
    private static final Object sWindowLock = new Object();
    private static Surface sSurface = new Surface();  // null while the window has none
    private static Surface sLastSurface = sSurface;
    private static final List<SurfaceHolder.Callback> sCallbacks = new CopyOnWriteArrayList<>();
    private static final SurfaceHolder sHolder = new SurfaceHolder() {
        @Override
        public void addCallback(Callback callback) { sCallbacks.add(callback); }

        @Override
        public void removeCallback(Callback callback) { sCallbacks.remove(callback); }

        @Override
        public Surface getSurface() {
            synchronized (sWindowLock) { return sLastSurface; }
        }
    };

    private EGLUtil() {}

    /** False while the window has no surface. */
    public static boolean InitEGL() {
        synchronized (sWindowLock) {
            return sSurface != null && nativeInit(sWidth, sHeight);
        }
    }

    public static void ReleaseEGL() { nativeRelease(); }

    /** Presents nothing while the window has no surface. */
    public static void UpdateSurface() {
        synchronized (sWindowLock) {
            if (sSurface != null) present();
        }
    }

    private static void present() {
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

    /**
     * The program of `kind` the drawing left in the calling thread's context, or 0: it lives
     * as long as that context, so a new surface of the same thread draws with it at once.
     */
    public static int KeptProgram(int kind) {
        int program = nativeKeptProgram(kind);
        if (program != 0) sProgramsHandedBack.incrementAndGet();
        return program;
    }

    /** Keeps `program` of `kind` in the calling thread's context; false when one is kept. */
    public static boolean KeepProgram(int kind, int program) {
        boolean kept = nativeKeepProgram(kind, program);
        if (kept) sProgramsKept.incrementAndGet();
        return kept;
    }

    /** Programs kept so far, in any thread's context: one per context and kind drawn with. */
    public static int programsKept() { return sProgramsKept.get(); }

    /** Kept programs handed back so far: a set-up that compiled nothing. */
    public static int programsHandedBack() { return sProgramsHandedBack.get(); }

    /** The size surfaces made from now on report; the window's size on a phone. */
    public static void setSurfaceSize(int width, int height) {
        sWidth = width;
        sHeight = height;
    }

    /** The window's holder, as an app's SurfaceView gives it. */
    public static SurfaceHolder holder() { return sHolder; }

    /**
     * The window's surface goes, as when the app goes to the background: surfaceDestroyed to
     * every callback first (the app lets go of the surface there), then the surface is
     * invalid and nothing is presented until {@link #createSurface}. Nothing when it is gone.
     */
    public static void destroySurface() {
        synchronized (sWindowLock) {
            if (sSurface == null) return;
        }
        for (SurfaceHolder.Callback callback : sCallbacks) callback.surfaceDestroyed(sHolder);
        synchronized (sWindowLock) {
            sSurface.release();
            sSurface = null;
        }
    }

    /**
     * A new surface of width x height for the window, as when the app comes back:
     * surfaceCreated, then surfaceChanged with its size, to every callback. Nothing when the
     * window has one.
     */
    public static void createSurface(int width, int height) {
        synchronized (sWindowLock) {
            if (sSurface != null) return;
            resize(width, height);
            sSurface = new Surface();
            sLastSurface = sSurface;
        }
        for (SurfaceHolder.Callback callback : sCallbacks) callback.surfaceCreated(sHolder);
        for (SurfaceHolder.Callback callback : sCallbacks)
            callback.surfaceChanged(sHolder, FORMAT_RGBA_8888, width, height);
    }

    /** The window's surface takes a new size, as at a rotation: surfaceChanged to every callback. */
    public static void changeSurface(int width, int height) {
        synchronized (sWindowLock) {
            if (sSurface == null) return;
            resize(width, height);
        }
        for (SurfaceHolder.Callback callback : sCallbacks)
            callback.surfaceChanged(sHolder, FORMAT_RGBA_8888, width, height);
    }

    // The size new surfaces report and the one the drawing threads' surfaces report now.
    private static void resize(int width, int height) {
        setSurfaceSize(width, height);
        nativeResize(width, height);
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
    // Every drawing thread's surface reports width x height from now on.
    private static native void nativeResize(int width, int height);
    private static native int nativeKeptProgram(int kind);
    private static native boolean nativeKeepProgram(int kind, int program);
}
