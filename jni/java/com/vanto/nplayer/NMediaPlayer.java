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
 * <p>{@link #prepare} returns once the player is prepared (or has failed), as Android's
 * does; {@link #prepareAsync} only asks, and onPrepared says when it is ready. Either way
 * onPrepared comes. A second prepare before {@link #reset}, {@link #stop} or a new data
 * source throws IllegalStateException. Once a call returns, the getters and the next call
 * see its effect: isPlaying() is true after start(), getCurrentPosition() is the target
 * after seekTo().
 *
 * <p>Threads: the methods may be called from any thread. Listeners run on one thread of
 * this player's own (or on the executor given to the constructor), one event at a time and
 * in the order the events were produced, never on the native thread that produced them;
 * so a listener may call back into the player, release() included.
 *
 * <p>The event numbers (MEDIA_*), break kinds (BREAK_*), ad milestones (AD_MILESTONE_*) and
 * causes (MEDIA_ERROR_*) are those of {@link NMediaEvents}.
 */
public class NMediaPlayer implements NMediaEvents {
    /** The lowest and highest target {@link #setAdLoudness} takes, in LUFS. */
    public static final float AD_LOUDNESS_MIN_LUFS = -60f;
    public static final float AD_LOUDNESS_MAX_LUFS = -5f;

    public interface OnPreparedListener { void onPrepared(NMediaPlayer mp); }
    /** The main video has played to its end (the playlist may go on with post-roll ads). */
    public interface OnCompletionListener { void onCompletion(NMediaPlayer mp); }
    /**
     * 1002, 1005 to 1009; what says which, extra the cause as Android's MediaPlayer gives it
     * (MEDIA_ERROR_IO, _MALFORMED, _UNSUPPORTED, _TIMED_OUT; 0 when none is known). Return
     * true when the app has handled the error; false (or no listener at all) and
     * {@link OnCompletionListener#onCompletion} follows, as Android's OnErrorListener says.
     */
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
        /**
         * Seconds of advertising left: this ad's rest and, in a pre-roll or mid-roll break,
         * the break's ads still to come.
         */
        void onADCountdown(NMediaPlayer mp, int seconds);
        /** The whole data source has played. */
        void onPlaylistEnd(NMediaPlayer mp);
        /**
         * An ad that could not be opened, prepared or played was passed over: its index in
         * its break and the cause (MediaPlayer's MEDIA_ERROR_* extras); the next item plays.
         */
        default void onADSkipped(NMediaPlayer mp, int index, int cause) {}
        /**
         * The ad at {@code index} of its break has passed {@code milestone}, as heard:
         * AD_MILESTONE_IMPRESSION (its first picture shown; its first sound for an ad
         * without pictures), _FIRST_QUARTILE, _MIDPOINT, _THIRD_QUARTILE (25, 50, 75 % of
         * its duration heard) and _COMPLETE (its last sample played). Each comes once per ad
         * played, in that order, between onADStarted and onADEnded; a pause holds them, and
         * an ad that cannot be opened or prepared sends none.
         */
        default void onADProgress(NMediaPlayer mp, int index, int milestone) {}
        /** The ad has played its skip offset: {@link NMediaPlayer#skipAd()} ends it now. */
        default void onADSkippable(NMediaPlayer mp, int index) {}
        /**
         * The viewer skipped the ad ({@link NMediaPlayer#skipAd()}): it ended in place of
         * its onADEnded, no milestone of it follows, and the next item plays. Not to be
         * confused with {@link #onADSkipped(NMediaPlayer, int, int)}, an ad passed over
         * because it could not play.
         */
        default void onADSkipped(NMediaPlayer mp, int index) {}
        /**
         * A break begins: the ads played together before the main video (BREAK_PRE_ROLL),
         * inside it at a cue (BREAK_MID_ROLL) or after it (BREAK_POST_ROLL), {@code ads} of
         * them listed; before its first ad's onADStarted or onADSkipped. Sent only with
         * {@link NMediaPlayer#setMidRollsEnabled(boolean)} on.
         */
        default void onBreakStarted(NMediaPlayer mp, int kind, int ads) {}
        /** The break has ended: after its last ad, before what follows it. */
        default void onBreakEnded(NMediaPlayer mp, int kind) {}
        /**
         * An ad from the ad server ({@link NMediaPlayer#setAdTagUrl(String)}) failed, with
         * VAST 4's error code (100 XML, 101 not VAST, 102 version, 200/201 no linear ad,
         * 300 to 303 wrappers and empty answers, 400 to 405 its media, 900 other): {@code
         * index} is the ad's in its break, just before the onADSkipped that passes it over,
         * or -1 for the tag, or an ad of it, that never came to play.
         */
        default void onADError(NMediaPlayer mp, int index, int vastCode) {}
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

    /**
     * Sets what to play: a path or URL the media library opens, or the text of an extended
     * playlist (pre-roll ads and the main video). Any state before {@link #release}; a
     * source set earlier is reset first. A source that cannot be used is reported by
     * {@link OnErrorListener#onError} with 1006 on the event thread.
     *
     * @throws IllegalArgumentException if {@code source} is null or empty (the player
     *     stays as it was)
     * @throws IllegalStateException after {@link #release}
     */
    public native void setDataSource(String source);
    /**
     * Adds a post-roll ad, played after the main video in the order added (up to 10). After
     * {@link #setDataSource}, before or during playback; an empty URL or an eleventh ad is
     * ignored. Its events come to {@link OnADListener}.
     *
     * @throws IllegalArgumentException if {@code url} is null
     * @throws IllegalStateException after {@link #release}
     */
    public native void addPostADUrl(String url);
    /**
     * Sets the HTTP User-Agent for network sources opened from now on (process-wide). A
     * text with a CR or LF (which would add header lines) is refused, and the previous
     * agent stays; an empty text returns to the library's own.
     *
     * @throws IllegalArgumentException if {@code userAgent} is null, or holds a CR or LF
     * @throws IllegalStateException after {@link #release}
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
    /**
     * Prepares the data source and returns once the player is prepared, as Android's
     * prepare() does: getDuration() and the picture size are known then, and
     * {@link OnPreparedListener#onPrepared} (1000) still follows on the event thread. A
     * source that cannot be prepared returns it after onError (1006, 1007) has been sent;
     * one that does not answer, at the prepare time-out (onInfo 1010, 10 s). A
     * {@link #reset} or {@link #release} from another thread makes it return at once. It may
     * be called inside a listener; that listener's onPrepared comes after it returns. Once
     * per data source, and again after {@link #stop}.
     *
     * @throws IllegalStateException without a data source, when this data source is already
     *     prepared or preparing, or after {@link #release}
     */
    public native void prepare();
    /**
     * Asks for the data source to be prepared and returns at once; {@link
     * OnPreparedListener#onPrepared} (1000) follows on the event thread, or {@link
     * OnErrorListener#onError} (1006, 1007) or onInfo (1010, time-out). Once per data source,
     * and again after {@link #stop}.
     *
     * @throws IllegalStateException without a data source, when this data source is already
     *     prepared or preparing, or after {@link #release}
     */
    public native void prepareAsync();
    /**
     * Moves the item playing to {@code ms} from its start; {@link
     * OnSeekCompleteListener#onSeekComplete} (4) follows once it has landed (on a key frame
     * near the target). A target before 0 is 0; one at or past the end, while playing, ends
     * the main video: onSeekComplete, then onCompletion, once each. While prepared (where
     * onSeekComplete comes at once, and playback starts from the target), playing or paused;
     * without a player it does nothing. getCurrentPosition() reads the target, at most the
     * duration, as soon as this returns.
     */
    public native void seekTo(int ms);
    /**
     * Whether the main video is playing (started and not paused); false before it starts,
     * during ads, and after {@link #release}.
     */
    public native boolean isPlaying();
    /**
     * Whether a seek of the main video is still under way; false after {@link #release}.
     */
    public native boolean isSeeking();
    /**
     * The position (ms) of the item playing, from 0 to its duration; 0 before it is
     * prepared and when idle (before a data source, after {@link #reset}). In media time at
     * any speed, and within the clip while it loops.
     *
     * @throws IllegalStateException after {@link #release}
     */
    public native int getCurrentPosition();
    /**
     * The duration (ms) of the item playing, 0 until it is prepared or when unknown.
     *
     * @throws IllegalStateException after {@link #release}
     */
    public native int getDuration();
    /**
     * The picture width of the item playing, 0 until it is prepared or without video;
     * {@link OnVideoSizeChangedListener} says when it changes.
     *
     * @throws IllegalStateException after {@link #release}
     */
    public native int getVideoWidth();
    /**
     * The picture height of the item playing, 0 until it is prepared or without video.
     *
     * @throws IllegalStateException after {@link #release}
     */
    public native int getVideoHeight();
    /**
     * Turns the picture: 0 as recorded, 1 to 3 in quarter turns; for every item, now and
     * later. Any state before {@link #release}.
     *
     * @throws IllegalStateException after {@link #release}
     */
    public native void setVideoOrientation(int orientation);
    /**
     * Tells the player the size (pixels) of the surface it draws into, after the app's
     * surface changed; for every item, now and later.
     *
     * @throws IllegalStateException after {@link #release}
     */
    public native void changeVideoSize(int width, int height);
    /**
     * Accepted for compatibility; the sound always goes to the audio output's own stream.
     *
     * @throws IllegalStateException after {@link #release}
     */
    public native void setAudioStreamType(int streamType);
    /**
     * Kept for compatibility: always 0 (use {@link #getDuration} once prepared).
     */
    public native int getFileDuration(String path);
    /**
     * Kept for compatibility: does nothing (the media library registers its codecs itself).
     */
    public native void registerAVcodec();
    /**
     * Makes every ad started from now on skippable once {@code ms} of it has been heard
     * (onADSkippable); an ad entry's own SKIP=N (seconds, after its kind word, as in
     * {@code #EXTINF:15,PRE_AD,SKIP=5}) wins over it. 0 or less: ads are not skippable
     * (the default).
     */
    public native void setAdSkipOffset(int ms);
    /**
     * Ends the ad playing at once when it is skippable (onADSkippable came): onADSkipped
     * with its index follows, and the next item starts as after any ad. Returns false and
     * changes nothing before its skip offset or when no ad plays. Returns at once.
     */
    public native boolean skipAd();
    /**
     * With mid-rolls on, a playlist's {@code MID_AD} entries standing among the main
     * video's entries are breaks inside the main video: at the time where an entry stands
     * (the sum of the #EXTINF durations of the main entries before it; entries in a row are
     * one break) the main video pauses, the break's ads play, and the main video goes on
     * from the picture after the last one shown. A seek past breaks not played yet plays
     * the last of them first; each break plays once. Every break, pre-roll and post-roll
     * included, is then told through onBreakStarted and onBreakEnded. Off (the default),
     * {@code MID_AD} entries are ignored and no break is told. Set before setDataSource.
     */
    public native void setMidRollsEnabled(boolean enabled);

    /**
     * An ad server's tag for the data sources set from now on: an http or https URL, or a
     * file path. Its VAST ads (a pod in its order, else its first ad) play as a pre-roll
     * break before the data source's own items; of a VMAP schedule, its pre-roll break plays
     * so, and its mid-roll (at a time) and post-roll breaks where they stand, each fetched
     * as it is next due, and those at a share of the main video or at one of its ad
     * opportunities (#n: its start, its chapters, its end) once it is prepared. The tag
     * is loaded as the source is prepared, while the main video prepares beside it (so
     * onPrepared never waits for the ad server), and it is given at most 5 s, as is each
     * break's: an ad server that is slow or fails never holds the main video, and every
     * failure comes as onADError. The player pings the advertisers' tracking itself
     * (impressions, quartiles, pause, mute, skip, clicks, errors), and every break is told
     * through onBreakStarted and onBreakEnded. Null or empty: none (the default). Set
     * before setDataSource.
     *
     * @throws IllegalArgumentException for a URL of another scheme
     */
    public void setAdTagUrl(String url) {
        if (url != null && url.contains("://")) {
            String scheme = url.substring(0, url.indexOf("://")).toLowerCase(java.util.Locale.ROOT);
            if (!scheme.equals("http") && !scheme.equals("https") && !scheme.equals("file"))
                throw new IllegalArgumentException("setAdTagUrl: only http, https and files are fetched: " + url);
        }
        _setAdTagUrl(url == null ? "" : url);
    }
    /**
     * The highest bitrate (kbps) an ad server's ad is chosen at; of the media files under
     * it the highest is played, then the size nearest the surface. Default 4000.
     *
     * @throws IllegalArgumentException for 0 or less
     */
    public void setAdMaxBitrate(int kbps) {
        if (kbps <= 0) throw new IllegalArgumentException("setAdMaxBitrate: kbps must be positive, not " + kbps);
        _setAdMaxBitrate(kbps);
    }
    /**
     * The viewer tapped the ad playing: the player tells its advertiser (ClickTracking)
     * and returns the ClickThrough URL for the app to open, or null when no ad server's ad
     * plays or it names none. The ad plays on unless the app pauses it. Returns at once.
     */
    public native String onAdClicked();
    /**
     * The advertisers' tracking pings this player has sent so far (their servers answered)
     * and lost (the network never carried them, its retries spent), as {sent, lost}, after
     * waiting up to {@code waitMs} for those under way (0: at once). A release meanwhile is
     * not held up.
     *
     * @throws IllegalArgumentException for a negative wait
     */
    public int[] getAdPings(int waitMs) {
        if (waitMs < 0) throw new IllegalArgumentException("getAdPings: waitMs must not be negative, not " + waitMs);
        return _getAdPings(waitMs);
    }
    private native int[] _getAdPings(int waitMs);
    private native void _setAdTagUrl(String url);
    private native void _setAdMaxBitrate(int kbps);
    /**
     * Plays every ad at the programme's loudness: {@code lufs} is the integrated loudness
     * (ITU-R BS.1770, gated) the app's catalogue is normalised to, -23 for EBU R128, -24 for
     * ATSC A/85, -16 for many mobile services. Each ad is measured ahead, on a thread of its
     * own while the item before it plays, and plays at one gain that brings it there, lowered
     * so that its true peak stays at or below -1 dBTP; the gain combines with {@link
     * #setVolume}. onInfo tells each ad's figures as it starts ({@link #MEDIA_AD_LOUDNESS},
     * {@link #MEDIA_AD_TRUE_PEAK}, {@link #MEDIA_AD_LOUDNESS_PARTIAL}, then {@link
     * #MEDIA_AD_LOUDNESS_GAIN}). The main video is never changed. {@code Float.NaN} (the
     * default) turns it off: nothing heard changes. Set before setDataSource.
     *
     * @throws IllegalArgumentException if lufs is not NaN and lies outside
     *     [{@link #AD_LOUDNESS_MIN_LUFS}, {@link #AD_LOUDNESS_MAX_LUFS}]
     * @throws IllegalStateException after {@link #release}
     */
    public void setAdLoudness(float lufs) {
        if (!Float.isNaN(lufs) && !(lufs >= AD_LOUDNESS_MIN_LUFS && lufs <= AD_LOUDNESS_MAX_LUFS)) {
            throw new IllegalArgumentException("setAdLoudness: " + lufs + " LUFS lies outside "
                    + AD_LOUDNESS_MIN_LUFS + " to " + AD_LOUDNESS_MAX_LUFS);
        }
        _setAdLoudness(lufs);
    }

    private native void _setAdLoudness(float lufs);

    /**
     * Accepts the app's surface; the drawing reaches it through the EGL class (see {@link
     * #setEGLClassPath}). Any state before {@link #release}. Null when the surface went away
     * (call it from {@code SurfaceHolder.Callback.surfaceDestroyed}): the sound plays on and
     * the pictures keep their times with nowhere to draw; the surface given next (from
     * {@code surfaceCreated}) shows the picture due at once, without waiting for a key frame,
     * or the paused picture. Returns at once.
     *
     * @throws IllegalArgumentException if the player is released
     */
    public void setSurface(Surface surface) { _setVideoSurface(surface); }
    /**
     * Starts playback once prepared, or resumes it after {@link #pause}; returns at once,
     * isPlaying() true from then on. onInfo 1017 says the main video began (1011, {@link
     * OnADListener#onADStarted}, for an ad); a resume sends nothing. After the main video's
     * end (in onCompletion, or later) it plays it again from its start, without another
     * 1017. Called before the player is prepared, or when it is idle (no data source, after
     * {@link #reset}), it is refused with onError 1002.
     *
     * @throws IllegalStateException after {@link #release}
     */
    public void start() { _start(); }
    /**
     * Pauses the item playing; {@link #start} resumes it. No callback follows.
     *
     * @throws IllegalStateException after {@link #release}
     */
    public void pause() { _pause(); }
    /**
     * Stops the main video; no completion follows (a stop is no end of the media).
     * {@link #prepare} or {@link #prepareAsync} prepares it again to play from its start;
     * {@link #reset} (and a new data source) or {@link #release} lead on too.
     *
     * @throws IllegalStateException after {@link #release}
     */
    public void stop() { _stop(); }
    /**
     * Back to the idle player, in any state before {@link #release}, as Android's reset():
     * playback ends and, once this returns, nothing of the old source is heard or shown;
     * the data source and the post-roll ads are forgotten; the playback settings return to
     * their defaults (looping off, speed 1.0, volume 1.0), while how the player is set up
     * stays (the surface, its size, orientation and scaling mode, the trusted certificates,
     * the ad skip offset, mid-rolls); no event of the old source reaches a listener afterwards. A
     * prepare() blocked on another thread returns. {@link #setDataSource} leads on.
     *
     * @throws IllegalStateException after {@link #release}
     */
    public void reset() {
        _reset();
        mResets.incrementAndGet();
    }
    /**
     * Kept for compatibility: does nothing and returns 0 (use {@link #pause}).
     *
     * @throws IllegalStateException after {@link #release}
     */
    public int suspend() { return native_suspend_resume(true); }
    /**
     * Kept for compatibility: does nothing and returns 0 (use {@link #start}).
     *
     * @throws IllegalStateException after {@link #release}
     */
    public int resume() { return native_suspend_resume(false); }

    /**
     * Ends playback and frees the native player; no listener is called afterwards. Safe
     * from a listener. A second call does nothing; every other call that needs the player
     * throws IllegalStateException from now on.
     */
    public void release() {
        _release();
        mReleased = true;
        if (mOwnEventThread != null) mOwnEventThread.shutdown();
    }

    /** The Java EGL class (slashed name) for players prepared from now on. */
    /**
     * Names (slashed) the Java EGL class that players prepared from now on use to draw;
     * {@code com/vanto/nplayer/EGLUtil} by default. Call it while no player prepares.
     *
     * @throws IllegalArgumentException if {@code path} is null
     */
    public static void setEGLClassPath(String path) { native_set_egl_path(path); }

    /**
     * Listeners: each setter replaces the one before, null removes it; any state, from any
     * thread. They are called on the player's event thread (or its executor), one event at a
     * time in order, never after {@link #reset} for the old source or after {@link #release}.
     * This one hears 1000, the first item prepared.
     */
    public void setOnPreparedListener(OnPreparedListener l) { mOnPreparedListener = l; }
    /**
     * 1001: the main video has played to its end (not while it loops); also after an error
     * that {@link OnErrorListener#onError} did not handle (it returned false, or none was set).
     */
    public void setOnCompletionListener(OnCompletionListener l) { mOnCompletionListener = l; }
    /**
     * Errors 1002, 1005 to 1009, with Android's MEDIA_ERROR_* extras as their cause.
     */
    public void setOnErrorListener(OnErrorListener l) { mOnErrorListener = l; }
    /**
     * 1017 started, 1018 main video ended, 1003/1004 buffering, 2004 stalled, 1010 the prepare time-out,
     * 1061 the main video's pictures cannot be decoded (extra: the cause; its sound plays on),
     * 1066 its sound cannot be decoded (extra: the cause; its pictures play on).
     */
    public void setOnInfoListener(OnInfoListener l) { mOnInfoListener = l; }
    /**
     * 1031: the buffered share (percent) of a network source.
     */
    public void setOnBufferingUpdateListener(OnBufferingUpdateListener l) { mOnBufferingUpdateListener = l; }
    /**
     * 1030: the picture size of the item that starts.
     */
    public void setOnVideoSizeChangedListener(OnVideoSizeChangedListener l) { mOnVideoSizeChangedListener = l; }
    /**
     * 4: a seek has landed.
     */
    public void setOnSeekCompleteListener(OnSeekCompleteListener l) { mOnSeekCompleteListener = l; }
    /**
     * 1011, 1012, 1040 for ads, and 1019, the whole data source played.
     */
    public void setOnADListener(OnADListener l) { mOnADListener = l; }
    /**
     * 2000 position (every 200 ms while the main video plays), 2006 download speed.
     */
    public void setOnProgressListener(OnProgressListener l) { mOnProgressListener = l; }
    /**
     * Every event as it stands, before the listener it belongs to.
     */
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
                // extra: the cause, one of Android's MEDIA_ERROR_* extras (0 when unknown).
                boolean handled = l != null && l.onError(this, what, arg2);
                // An error the app did not handle ends playback, as Android's player says.
                OnCompletionListener c = mOnCompletionListener;
                if (!handled && c != null && !mReleased) c.onCompletion(this);
                break;
            }
            case MEDIA_BUFFERING_START: case MEDIA_BUFFERING_END: case MEDIA_STALLED:
            case MEDIA_PREPARE_TIMEOUT: case MEDIA_STARTED:
            case MEDIA_MAIN_COMPLETED: {
                OnInfoListener l = mOnInfoListener;
                if (l != null) l.onInfo(this, what, arg1);
                break;
            }
            case MEDIA_RENDITION_CHANGED: {  // extra: its kbps; its size comes as a size change
                OnInfoListener l = mOnInfoListener;
                if (l != null) l.onInfo(this, what, arg1);
                break;
            }
            case MEDIA_VIDEO_UNDECODABLE: case MEDIA_AUDIO_UNDECODABLE: case MEDIA_AD_LOUDNESS_GAIN:
            case MEDIA_AD_LOUDNESS: case MEDIA_AD_TRUE_PEAK: case MEDIA_AD_LOUDNESS_PARTIAL: {
                OnInfoListener l = mOnInfoListener;
                if (l != null) l.onInfo(this, what, arg2);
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
            case MEDIA_AD_STARTED: case MEDIA_AD_COMPLETED: case MEDIA_AD_COUNTDOWN: case MEDIA_ALL_COMPLETED:
            case MEDIA_AD_SKIPPED: case MEDIA_AD_PROGRESS: case MEDIA_AD_SKIPPABLE:
            case MEDIA_AD_VIEWER_SKIPPED: case MEDIA_BREAK_STARTED: case MEDIA_BREAK_ENDED:
            case MEDIA_AD_ERROR: {
                OnADListener l = mOnADListener;
                if (l == null) break;
                if (what == MEDIA_AD_STARTED) l.onADStarted(this, arg1);
                else if (what == MEDIA_AD_COMPLETED) l.onADEnded(this, arg1);
                else if (what == MEDIA_AD_SKIPPED) l.onADSkipped(this, arg1, arg2);
                else if (what == MEDIA_AD_PROGRESS) l.onADProgress(this, arg1, arg2);
                else if (what == MEDIA_AD_SKIPPABLE) l.onADSkippable(this, arg1);
                else if (what == MEDIA_AD_VIEWER_SKIPPED) l.onADSkipped(this, arg1);
                else if (what == MEDIA_BREAK_STARTED) l.onBreakStarted(this, arg1, arg2);
                else if (what == MEDIA_BREAK_ENDED) l.onBreakEnded(this, arg1);
                else if (what == MEDIA_AD_COUNTDOWN) l.onADCountdown(this, arg1);
                else if (what == MEDIA_AD_ERROR) l.onADError(this, arg1, arg2);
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

    // ---- Playback settings (the calls of Android's MediaPlayer an app reaches for) ----

    /**
     * Sets the volume of the left and right channel as linear gains from 0 (silent) to 1
     * (full, the default); values outside are clamped, as Android's player does. A mono
     * source plays at the louder of the two. In any state before {@link #release}, before or
     * during playback; it holds for every item of the data source, ads included, and takes
     * effect within one audio buffer. No callback follows.
     *
     * @throws IllegalArgumentException if a gain is NaN
     * @throws IllegalStateException after {@link #release}
     */
    public void setVolume(float left, float right) {
        if (Float.isNaN(left) || Float.isNaN(right)) {
            throw new IllegalArgumentException("setVolume: a gain is NaN");
        }
        _setVolume(left, right);
    }

    private native void _setVolume(float left, float right);

    /**
     * Caps the video an adaptive source (an HLS master playlist of several renditions)
     * fetches: no rendition whose declared bandwidth is above {@code kbps} is chosen, or the
     * lowest one when all are; 0 (the default) removes the cap. A source fetches one
     * rendition at a time and follows the network on its own; the cap lowers it from its next
     * choice on, without a seam. In any state before {@link #release}; it holds for every
     * item, ads included. Each switch is told to {@code onInfo} as
     * {@link #MEDIA_RENDITION_CHANGED} (extra: the new rendition's kbps), followed by
     * {@code onVideoSizeChanged} with its size.
     *
     * @throws IllegalArgumentException if {@code kbps} is negative
     * @throws IllegalStateException after {@link #release}
     */
    public void setMaxVideoBitrate(int kbps) {
        if (kbps < 0) {
            throw new IllegalArgumentException("setMaxVideoBitrate: kbps is negative");
        }
        _setMaxVideoBitrate(kbps);
    }

    private native void _setMaxVideoBitrate(int kbps);

    /**
     * Sets whether the main video plays again from its start each time it ends. While it
     * loops, the step from its end to its start is as smooth as any other (no pause, no
     * black picture) and no completion is reported: neither
     * {@link OnCompletionListener#onCompletion} nor the events 1018 and 1019. Turned off, the
     * pass being played (or, at most, the next one already under way) plays to its end, then
     * the main video completes as usual. Advertisements never loop. Any state before
     * {@link #release}; the setting holds across new data sources, and {@link #reset} turns
     * it off. No callback follows.
     *
     * @throws IllegalStateException after {@link #release}
     */
    public native void setLooping(boolean looping);

    /**
     * Whether the main video loops (see {@link #setLooping}); false until set.
     *
     * @throws IllegalStateException after {@link #release}
     */
    public native boolean isLooping();

    /**
     * Sets the speed of the main video, from 0.5 (half speed) to 2.0 (twice as fast); 1.0 is
     * the default. The sound keeps its pitch and the pictures stay in step with it.
     * Advertisements always play at 1.0. Any state before {@link #release}, before or during
     * playback (the change is heard within an audio buffer); the setting holds across new
     * data sources, and {@link #reset} returns it to 1.0. No callback follows; positions and
     * the duration stay in media time.
     *
     * @throws IllegalArgumentException for a speed outside 0.5 to 2.0 (nothing changes)
     * @throws IllegalStateException after {@link #release}
     */
    public native void setPlaybackSpeed(float speed);

    /**
     * The speed the main video plays at (see {@link #setPlaybackSpeed}); 1.0 until set.
     *
     * @throws IllegalStateException after {@link #release}
     */
    public native float getPlaybackSpeed();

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
