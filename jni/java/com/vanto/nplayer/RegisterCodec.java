package com.vanto.nplayer;

/**
 * Codec registration, kept for apps that call it. The native library registers its table
 * on this class when it loads (and refuses to load without it); FFmpeg 5 registers its
 * codecs and formats by itself, so both calls do nothing.
 */
public final class RegisterCodec {
    private RegisterCodec() {}

    public static native void native_avcodec_register_all();

    public static native void native_av_register_all();
}
