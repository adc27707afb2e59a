package com.vanto.nplayer.test;

import com.vanto.nplayer.EGLUtil;

/** An app's EGL class with only the four methods the bridge needs: it says nothing of drawing alone. */
public final class BareEGL {
    public static final String PATH = "com/vanto/nplayer/test/BareEGL";

    private BareEGL() {}

    public static boolean InitEGL() { return EGLUtil.InitEGL(); }

    public static void ReleaseEGL() { EGLUtil.ReleaseEGL(); }

    public static void UpdateSurface() { EGLUtil.UpdateSurface(); }

    public static void UpdateSize(int[] size) { EGLUtil.UpdateSize(size); }
}
