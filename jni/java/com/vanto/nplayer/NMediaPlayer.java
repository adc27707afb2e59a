package com.vanto.nplayer;

import android.view.Surface;
import java.lang.ref.WeakReference;
import java.util.concurrent.Executor;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.RejectedExecutionException;

/**
 * A media player for video with advertising around it: the data source is a media URL or
 * an extended playlist text with pre-roll ads; post-roll ads are added with
 * {@link #addPostADUrl}. The calls follow the media-player pattern: setDataSource,
 * prepare (or prepareAsync), start on {@link OnPreparedListener#onPrepared}, and release.
 *
 * <p>Both prepare calls only ask for the preparation; the player is ready when
 * onPrepared arrives. A second prepare before {@link #reset} or a new data source throws
 * IllegalStateException.
 *
 * <p>Threads: the methods may be called from any thread. Listeners run on one thread of
 * this player's own (or on the executor given to the constructor), one event at a time and
 * in the order the events were produced, never on the native thread that produced them;
 * so a listener may call back into the player, release() included.
 */
public class NMediaPlayer {
    // Events, as the native player reports them (what, arg1, arg2).
    public static final int MEDIA_SEEK_COMPLETE = 4;
    public static final int MEDIA_PREPARED = 1000;
    public static final int MEDIA_COMPLETED = 1001;
    public static final int MEDIA_RUN_FAILED = 1002;
    public static final int MEDIA_BUFFERING_START = 1003;
    public static final int MEDIA_BUFFERING_END = 1004;
    public static final int MEDIA_NETWORK_LOST = 1005;
    public static final int MEDIA_OPEN_FAILED = 1006;
    public static final int MEDIA_PREPARE_FAILED = 1007;
    public static final int MEDIA_EVENT_1008 = 1008;
    public static final int MEDIA_SEEK_FAILED = 1009;
    public static final int MEDIA_PREPARE_TIMEOUT = 1010;
    public static final int MEDIA_AD_STARTED = 1011;
    public static final int MEDIA_AD_COMPLETED = 1012;
    public static final int MEDIA_STARTED = 1017;
    public static final int MEDIA_MAIN_COMPLETED = 1018;
    public static final int MEDIA_ALL_COMPLETED = 1019;
    public static final int MEDIA_VIDEO_SIZE = 1030;
    public static final int MEDIA_BUFFERED_PERCENT = 1031;
    public static final int MEDIA_AD_COUNTDOWN = 1040;
    public static final int MEDIA_POSITION = 2000;
    public static final int MEDIA_STALLED = 2004;
    public static final int MEDIA_AD_PREPARE_TIMEOUT = 2005;
    public static final int MEDIA_DOWNLOAD_SPEED = 2006;

    public interface OnPreparedListener { void onPrepared(NMediaPlayer mp); }
    /** The main video has played to its end (the playlist may go on with post-roll ads). */
    public interface OnCompletionListener { void onCompletion(NMediaPlayer mp); }
    /** 1002, 1005 to 1009; what says which. The return value is for the app's own use. */
    public interface OnErrorListener { boolean onError(NMediaPlayer mp, int what, int extra); }
    /** Buffering start/end, stall, the prepare time-outs, started and main-video end. */
    public interface OnInfoListener { boolean onInfo(NMediaPlayer mp, int what, int extra); }
    public interface OnBufferingUpdateListener { void onBufferingUpdate(NMediaPlayer mp, int percent); }
    public interface OnVideoSizeChangedListener {
        void onVideoSizeChanged(NMediaPlayer mp, int width, int height);
    }
    public interface OnSeekCompleteListener { void onSeekComplete(NMediaPlayer mp); }
    public interface OnADListener {
        void onADStarted(NMediaPlayer mp, int index);
        void onADEnded(NMediaPlayer mp, int index);
        /** Seconds of advertising left, this ad's rest and the pre-roll ads still to come. */
        void onADCountdown(NMediaPlayer mp, int seconds);
        /** The whole data source has played. */
        void onPlaylistEnd(NMediaPlayer mp);
    }
    public interface OnProgressListener {
        void onPosition(NMediaPlayer mp, int positionMs);
        void onDownloadSpeed(NMediaPlayer mp, int kilobytesPerSecond);
    }
    /** Every event as it stands, before the listener it belongs to. */
    public interface OnEventListener { void onEvent(NMediaPlayer mp, int what, int arg1, int arg2); }

    static {
        System.loadLibrary("nplayer");
        native_init();
    }

    // The native player's handle; written by the native side only.
    private int mNativeContext;

    private final Executor mEventExecutor;
    private final ExecutorService mOwnEventThread;
    private volatile boolean mReleased;
    // Counts resets: an event handed over before the latest one belongs to the source that
    // was reset, and is dropped instead of delivered.
    private final AtomicInteger mResets = new AtomicInteger();

    private volatile OnPreparedListener mOnPreparedListener;
    private volatile OnCompletionListener mOnCompletionListener;
    private volatile OnErrorListener mOnErrorListener;
    private volatile OnInfoListener mOnInfoListener;
    private volatile OnBufferingUpdateListener mOnBufferingUpdateListener;
    private volatile OnVideoSizeChangedListener mOnVideoSizeChangedListener;
    private volatile OnSeekCompleteListener mOnSeekCompleteListener;
    private volatile OnADListener mOnADListener;
    private volatile OnProgressListener mOnProgressListener;
    private volatile OnEventListener mOnEventListener;

    /** Listeners run on a thread of this player's own. */
    public NMediaPlayer() {
        this(null);
    }

    /**
     * Listeners run on {@code executor}, which must run the tasks it is given one at a time
     * and in order (a single thread, or a serial executor), and never on the thread that
     * hands them over: that is a native thread of the player, or a Java thread inside one of
     * the player's calls. Null for a thread of its own.
     */
    public NMediaPlayer(Executor executor) {
        if (executor == null) {
            mOwnEventThread = Executors.newSingleThreadExecutor(r -> {
                Thread t = new Thread(r, "NMediaPlayer events");
                t.setDaemon(true);
                return t;
            });
            mEventExecutor = mOwnEventThread;
        } else {
            mOwnEventThread = null;
            mEventExecutor = executor;
        }
        native_setup(new WeakReference<NMediaPlayer>(this));
    }

    public native void setDataSource(String source);
    public native void addPostADUrl(String url);
    /**
     * The user agent of every later HTTP request of every player. A text with a CR or LF
     * (which would add header lines) is refused with an IllegalArgumentException, and the
     * previous agent stays; an empty text returns to the library's own.
     */
    public native void setHttpUserAgent(String userAgent);
    /**
     * HTTPS servers are always verified: their certificate chain against the system's
     * certificate authorities and their certificate against the host name. An app that
     * serves from its own authority names a PEM file of the authorities to trust instead
     * (include the system's bundle in it to keep trusting public servers too); "" goes back
     * to the system's. Applies to every item built after it, ads included: call it before
     * setDataSource. A server that fails verification fails to open (MEDIA_OPEN_FAILED).
     */
    public native void setTrustedCertificates(String pemPath);
    public native void prepare();
    public native void prepareAsync();
    public native void seekTo(int ms);
    public native boolean isPlaying();
    public native boolean isSeeking();
    public native int getCurrentPosition();
    public native int getDuration();
    public native int getVideoWidth();
    public native int getVideoHeight();
    public native void setVideoOrientation(int orientation);
    public native void changeVideoSize(int width, int height);
    public native void setAudioStreamType(int streamType);
    public native int getFileDuration(String path);
    public native void registerAVcodec();

    public void setSurface(Surface surface) { _setVideoSurface(surface); }
    public void start() { _start(); }
    public void pause() { _pause(); }
    public void stop() { _stop(); }
    /** Back to the idle player; no event of the old source reaches a listener afterwards. */
    public void reset() {
        _reset();
        mResets.incrementAndGet();
    }
    public int suspend() { return native_suspend_resume(true); }
    public int resume() { return native_suspend_resume(false); }

    /**
     * Ends playback and frees the native player; no listener is called afterwards. Safe
     * from a listener. A second call throws IllegalStateException, as every call that needs
     * the player does from now on.
     */
    public void release() {
        _release();
        mReleased = true;
        if (mOwnEventThread != null) mOwnEventThread.shutdown();
    }

    /** The Java EGL class (slashed name) for players prepared from now on. */
    public static void setEGLClassPath(String path) { native_set_egl_path(path); }

    public void setOnPreparedListener(OnPreparedListener l) { mOnPreparedListener = l; }
    public void setOnCompletionListener(OnCompletionListener l) { mOnCompletionListener = l; }
    public void setOnErrorListener(OnErrorListener l) { mOnErrorListener = l; }
    public void setOnInfoListener(OnInfoListener l) { mOnInfoListener = l; }
    public void setOnBufferingUpdateListener(OnBufferingUpdateListener l) { mOnBufferingUpdateListener = l; }
    public void setOnVideoSizeChangedListener(OnVideoSizeChangedListener l) { mOnVideoSizeChangedListener = l; }
    public void setOnSeekCompleteListener(OnSeekCompleteListener l) { mOnSeekCompleteListener = l; }
    public void setOnADListener(OnADListener l) { mOnADListener = l; }
    public void setOnProgressListener(OnProgressListener l) { mOnProgressListener = l; }
    public void setOnEventListener(OnEventListener l) { mOnEventListener = l; }

    /**
     * Called by the native player on its own threads. It only hands the event over, so
     * that the native thread never waits for the app and a listener can call the player.
     */
    private static void postEventFromNative(Object playerRef, int what, int arg1, int arg2, Object obj) {
        @SuppressWarnings("unchecked")
        NMediaPlayer mp = ((WeakReference<NMediaPlayer>) playerRef).get();
        if (mp == null || mp.mReleased) return;
        final int resets = mp.mResets.get();
        try {
            mp.mEventExecutor.execute(() -> {
                if (resets == mp.mResets.get()) mp.dispatch(what, arg1, arg2);
            });
        } catch (RejectedExecutionException released) {
            // The player was released meanwhile: its events end here.
        }
    }

    private void dispatch(int what, int arg1, int arg2) {
        if (mReleased) return;
        OnEventListener all = mOnEventListener;
        if (all != null) all.onEvent(this, what, arg1, arg2);
        switch (what) {
            case MEDIA_PREPARED: {
                OnPreparedListener l = mOnPreparedListener;
                if (l != null) l.onPrepared(this);
                break;
            }
            case MEDIA_COMPLETED: {
                OnCompletionListener l = mOnCompletionListener;
                if (l != null) l.onCompletion(this);
                break;
            }
            case MEDIA_RUN_FAILED: case MEDIA_NETWORK_LOST: case MEDIA_OPEN_FAILED:
            case MEDIA_PREPARE_FAILED: case MEDIA_EVENT_1008: case MEDIA_SEEK_FAILED: {
                OnErrorListener l = mOnErrorListener;
                if (l != null) l.onError(this, what, arg1);
                break;
            }
            case MEDIA_BUFFERING_START: case MEDIA_BUFFERING_END: case MEDIA_STALLED:
            case MEDIA_PREPARE_TIMEOUT: case MEDIA_AD_PREPARE_TIMEOUT: case MEDIA_STARTED:
            case MEDIA_MAIN_COMPLETED: {
                OnInfoListener l = mOnInfoListener;
                if (l != null) l.onInfo(this, what, arg1);
                break;
            }
            case MEDIA_BUFFERED_PERCENT: {
                OnBufferingUpdateListener l = mOnBufferingUpdateListener;
                if (l != null) l.onBufferingUpdate(this, arg1);
                break;
            }
            case MEDIA_VIDEO_SIZE: {
                OnVideoSizeChangedListener l = mOnVideoSizeChangedListener;
                if (l != null) l.onVideoSizeChanged(this, arg1, arg2);
                break;
            }
            case MEDIA_SEEK_COMPLETE: {
                OnSeekCompleteListener l = mOnSeekCompleteListener;
                if (l != null) l.onSeekComplete(this);
                break;
            }
            case MEDIA_AD_STARTED: case MEDIA_AD_COMPLETED: case MEDIA_AD_COUNTDOWN: case MEDIA_ALL_COMPLETED: {
                OnADListener l = mOnADListener;
                if (l == null) break;
                if (what == MEDIA_AD_STARTED) l.onADStarted(this, arg1);
                else if (what == MEDIA_AD_COMPLETED) l.onADEnded(this, arg1);
                else if (what == MEDIA_AD_COUNTDOWN) l.onADCountdown(this, arg1);
                else l.onPlaylistEnd(this);
                break;
            }
            case MEDIA_POSITION: case MEDIA_DOWNLOAD_SPEED: {
                OnProgressListener l = mOnProgressListener;
                if (l == null) break;
                if (what == MEDIA_POSITION) l.onPosition(this, arg1);
                else l.onDownloadSpeed(this, arg1);
                break;
            }
            default:
                break;
        }
    }

    // ---- How the picture fills the surface ----

    /**
     * The picture is stretched over the whole surface, whatever the surface's shape: the
     * default, as in Android's MediaPlayer.
     */
    public static final int VIDEO_SCALING_MODE_SCALE_TO_FIT = 1;
    /**
     * The picture fills the whole surface with its aspect ratio kept; what overflows the
     * surface is cut off, as in Android's MediaPlayer.
     */
    public static final int VIDEO_SCALING_MODE_SCALE_TO_FIT_WITH_CROPPING = 2;
    /**
     * The whole picture with its aspect ratio kept, centred, with black bars above and below
     * it or at its sides. Not one of Android's modes.
     */
    public static final int VIDEO_SCALING_MODE_LETTERBOX = 3;

    /**
     * Chooses how the picture fills the surface, for the item playing and every later one
     * (ads included), until it is chosen again; it outlasts {@link #reset}. The aspect ratio
     * kept is the picture's as shown: its samples' shape (non-square in many MPEG-2 and DV
     * files) and the stream's rotation applied, with {@link #setVideoOrientation} on top.
     * A change is drawn with the next picture.
     *
     * @param mode {@link #VIDEO_SCALING_MODE_SCALE_TO_FIT},
     *     {@link #VIDEO_SCALING_MODE_SCALE_TO_FIT_WITH_CROPPING} or
     *     {@link #VIDEO_SCALING_MODE_LETTERBOX}
     * @throws IllegalArgumentException for any other mode, which changes nothing
     * @throws IllegalStateException once the player is released
     */
    public void setVideoScalingMode(int mode) {
        if (mode < VIDEO_SCALING_MODE_SCALE_TO_FIT || mode > VIDEO_SCALING_MODE_LETTERBOX) {
            throw new IllegalArgumentException("Scaling mode " + mode + " is not supported");
        }
        _setVideoScalingMode(mode);
    }

    private native void _setVideoScalingMode(int mode);

    private native void _setVideoSurface(Surface surface);
    private native void _start();
    private native void _stop();
    private native void _pause();
    private native void _release();
    private native void _reset();
    private static native void native_init();
    private static native void native_set_egl_path(String path);
    private native void native_setup(Object weakThis);
    private native void native_finalize();
    private native int native_suspend_resume(boolean suspend);
}
