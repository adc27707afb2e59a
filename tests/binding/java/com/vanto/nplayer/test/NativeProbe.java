package com.vanto.nplayer.test;

/** The probe library's natives; see tests/binding/probe/BindingProbe.cpp. */
public final class NativeProbe {
    static {
        // The binding first: the probe uses its VM and its event method.
        try {
            Class.forName("com.vanto.nplayer.NMediaPlayer");
        } catch (ClassNotFoundException e) {
            throw new ExceptionInInitializerError(e);
        }
        System.loadLibrary("nplayer_binding_probe");
    }

    private NativeProbe() {}

    public static native long newListener(Object player, Object eventTarget);
    public static native void deleteListener(long listener);
    public static native boolean notifyFromNativeThread(long listener, int what, int arg2, int count,
            boolean preattached);
    public static native boolean notifyHere(long listener, int what, int arg1, int arg2);
    public static native long timedEvents(long listener, int what, int count, int intervalUs, boolean attach);
    public static native long newEGL();
    public static native long newEGLOnNativeThread();
    public static native void deleteEGL(long egl);
    public static native int[] drawOnNativeThread(long egl, int rgb, int frames);
    public static native boolean drawsAlone(long egl);
    public static native String eglClassPath();
}
