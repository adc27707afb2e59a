package com.vanto.nplayer.tools;

import android.view.SurfaceHolder;
import com.vanto.nplayer.EGLUtil;
import com.vanto.nplayer.EventCatalogue;
import com.vanto.nplayer.NMediaPlayer;
import java.io.IOException;
import java.io.PrintWriter;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;

/**
 * nplayer-java: plays one data source through NMediaPlayer in this JVM, drawing into
 * EGLUtil's headless surface, as nplayer plays it through the playlist player: the same
 * options where NMediaPlayer has their counterpart (the others are refused by name), the
 * same event lines (from the event catalogue), the same summary keys where this side can
 * measure them, and the same exit statuses.
 *   nplayer-java play SOURCE [options]     (see usage())
 *   nplayer-java events                    the app's events, as `nplayer events` lists them
 * Exit status: 0 the whole data source played, 1 an error event ended playback, 2 bad usage.
 */
public final class PlayCommand {
    /** How long a prepare may take before the command gives up on it, as nplayer does. */
    static final long PREPARE_TIMEOUT_S = 60;
    /** How often the run looks at the position for the options' actions, as nplayer does. */
    static final long STEP_MS = 10;
    /** How long the summary waits for the last tracking pings, as nplayer does. */
    static final int LAST_PINGS_WAIT_MS = 1000;
    /** Largest surface side taken; larger ones are typing mistakes (as nplayer's). */
    static final long MAX_SURFACE_SIDE = 8192;

    static String usage() {
        return "usage: nplayer-java play SOURCE [options]\n"
                + "  SOURCE                a path, a URL, or @FILE (the text of FILE, e.g. a playlist\n"
                + "                        with ads)\n"
                + OptionRows.usageLines();
    }

    static final class Options {
        String source;
        int surfaceWidth = EGLUtil.DEFAULT_WIDTH;
        int surfaceHeight = EGLUtil.DEFAULT_HEIGHT;
        int orientation;
        final List<long[]> seeks = new ArrayList<>();         // {to, at}
        final List<long[]> pauses = new ArrayList<>();        // {at, for}
        final List<long[]> surfaceGones = new ArrayList<>();  // {at, for}
        final List<String> postAds = new ArrayList<>();
        long adSkipOffsetMs;
        final List<long[]> adSkips = new ArrayList<>();       // {index, at}
        boolean midRolls;
        float speed = 1f;
        long loopMs;
        String caFile = "";
        String frames = "";
        boolean porcelain;
        int scaling = NMediaPlayer.VIDEO_SCALING_MODE_SCALE_TO_FIT;
        int maxBitrateKbps;  // 0: no cap
        String adTag = "";   // an ad server's tag; empty: none
        int adMaxKbps;       // 0: the player's default
        float adLoudness = Float.NaN;  // every ad at this loudness (LUFS); NaN: off
    }

    /** Thrown with nplayer's own message for an option it cannot take. */
    static final class UsageError extends Exception {
        private static final long serialVersionUID = 1L;

        UsageError(String why) { super(why); }
    }

    /** A whole non-negative decimal number, or -1. */
    static long number(String text) {
        if (text == null || !text.matches("\\d{1,18}")) return -1;
        return Long.parseLong(text);
    }

    /** A decimal number as nplayer reads one (no Java float suffix), or NaN, which every range refuses. */
    static float decimal(String text) {
        if (text == null || !text.matches("[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?")) return Float.NaN;
        return Float.parseFloat(text);
    }

    /** "A<sep>B" as two non-negative numbers, or null. */
    static long[] pair(String text, char sep) {
        int at = text.indexOf(sep);
        if (at <= 0 || at + 1 == text.length()) return null;
        long a = number(text.substring(0, at)), b = number(text.substring(at + 1));
        return a < 0 || b < 0 ? null : new long[] {a, b};
    }

    /** The options, in nplayer's words where one is wrong. */
    static Options parse(String[] args) throws UsageError {
        Options o = new Options();
        if (args.length == 0 || !args[0].equals("play")) throw new UsageError("the only command is 'play'");
        for (int i = 1; i < args.length; ++i) {
            String a = args[i];
            OptionRows.Row row = OptionRows.find(a);
            if (row == null) {
                if (a.startsWith("--")) throw new UsageError("unknown option " + a);
                // setDataSource refuses it, as nplayer does.
                if (a.isEmpty()) throw new UsageError("SOURCE is empty");
                if (o.source != null) throw new UsageError("more than one SOURCE");
                o.source = a;
                continue;
            }
            if (!row.java()) throw new UsageError(a + " has no NMediaPlayer counterpart: only nplayer takes it");
            String v = null;
            if (!row.value().isEmpty()) {
                if (++i >= args.length) throw new UsageError(a + " needs a value");
                v = args[i];
            }
            take(o, a, v);
        }
        if (o.source == null) throw new UsageError("no SOURCE");
        return o;
    }

    /** One option and its value (null for a flag) into `o`. */
    static void take(Options o, String a, String v) throws UsageError {
        switch (a) {
            case "--surface": {
                int x = v.indexOf('x');
                long w = x > 0 ? number(v.substring(0, x)) : -1, h = x > 0 ? number(v.substring(x + 1)) : -1;
                if (w <= 0 || h <= 0 || w > MAX_SURFACE_SIDE || h > MAX_SURFACE_SIDE)
                    throw new UsageError("--surface takes WxH, e.g. 640x360");
                o.surfaceWidth = (int) w;
                o.surfaceHeight = (int) h;
                break;
            }
            case "--orientation":
                if (number(v) < 0 || number(v) > Integer.MAX_VALUE) throw new UsageError("--orientation takes a number");
                o.orientation = (int) number(v);
                break;
            case "--seek": {
                int at = v.indexOf('@');
                long[] p = at > 0 ? pair(v, '@') : null;
                if (p == null) throw new UsageError("--seek takes TO_MS@AT_MS");
                o.seeks.add(p);
                break;
            }
            case "--pause":
                o.pauses.add(need(pair(v, ':'), "--pause takes AT_MS:FOR_MS"));
                break;
            case "--surface-gone":
                o.surfaceGones.add(need(pair(v, ':'), "--surface-gone takes AT_MS:FOR_MS"));
                break;
            case "--post-ad":
                if (v.isEmpty()) throw new UsageError("--post-ad takes a URL");
                o.postAds.add(v);
                break;
            case "--ad-skip-offset":
                if (number(v) < 0 || number(v) > Integer.MAX_VALUE) throw new UsageError("--ad-skip-offset takes milliseconds");
                o.adSkipOffsetMs = number(v);
                break;
            case "--skip-ad": {
                long[] p = need(pair(v, ':'), "--skip-ad takes INDEX:AT_MS");
                if (p[0] > Integer.MAX_VALUE) throw new UsageError("--skip-ad takes INDEX:AT_MS");
                o.adSkips.add(p);
                break;
            }
            case "--mid-rolls":
                o.midRolls = true;
                break;
            case "--speed":
                o.speed = decimal(v);
                if (!(o.speed >= 0.5f && o.speed <= 2f)) throw new UsageError("--speed takes a number from 0.5 to 2");
                break;
            case "--ad-loudness":
                o.adLoudness = decimal(v);
                if (!(o.adLoudness >= NMediaPlayer.AD_LOUDNESS_MIN_LUFS && o.adLoudness <= NMediaPlayer.AD_LOUDNESS_MAX_LUFS))
                    throw new UsageError("--ad-loudness takes LUFS, a number from -60 to -5");
                break;
            case "--loop":
                if (number(v) <= 0) throw new UsageError("--loop takes FOR_MS, a number of milliseconds above 0");
                o.loopMs = number(v);
                break;
            case "--ca-file":
                if (v.isEmpty()) throw new UsageError("--ca-file takes a PEM file");
                o.caFile = v;
                break;
            case "--frames":
                if (v.isEmpty()) throw new UsageError("--frames takes a file name");
                o.frames = v;
                break;
            case "--porcelain":
                o.porcelain = true;
                break;
            case "--scaling": {
                long mode = number(v);
                if (mode < 1 || mode > 3) throw new UsageError("--scaling takes 1 (stretch), 2 (crop) or 3 (letterbox)");
                o.scaling = (int) mode;
                break;
            }
            case "--max-bitrate":
                if (number(v) < 0 || number(v) > Integer.MAX_VALUE)
                    throw new UsageError("--max-bitrate takes KBPS, a number of kbit/s, 0 for no cap");
                o.maxBitrateKbps = (int) number(v);
                break;
            case "--ad-tag":
                if (v.isEmpty()) throw new UsageError("--ad-tag takes a URL or a file");
                o.adTag = v;
                break;
            case "--ad-max-bitrate":
                if (number(v) <= 0 || number(v) > Integer.MAX_VALUE) throw new UsageError("--ad-max-bitrate takes kbps");
                o.adMaxKbps = (int) number(v);
                break;
            default:
                // A row marked JAVA whose parsing this side lacks: the table and this switch differ.
                throw new UsageError(a + " is not taken here yet");
        }
    }

    static long[] need(long[] value, String why) throws UsageError {
        if (value == null) throw new UsageError(why);
        return value;
    }

    /** {@code nplayer-java events}: the lines of {@code nplayer events}, from EventCatalogue. */
    static void listEvents() {
        for (EventCatalogue.Row row : EventCatalogue.rows()) {
            System.out.println(row.what + " " + row.name + " " + row.family.name().toLowerCase() + " "
                    + row.run.name().toLowerCase().replace('_', '-') + " " + EventCatalogue.text(row.what, 1, 2));
        }
    }

    public static void main(String[] args) throws Exception {
        long t0 = System.nanoTime();
        if (args.length == 1 && args[0].equals("events")) {
            listEvents();
            return;
        }
        Options o;
        try {
            o = parse(args);
        } catch (UsageError e) {
            System.err.print("nplayer-java: " + e.getMessage() + "\n" + usage());
            System.exit(2);
            return;
        }
        String source = o.source;
        if (source.startsWith("@")) {
            try {
                source = Files.readString(Path.of(source.substring(1)));
            } catch (IOException e) {
                System.err.println("nplayer-java: cannot read " + source.substring(1));
                System.exit(1);
            }
        }
        System.exit(new PlayCommand(o, t0).run(source));
    }

    private final Options options;
    private final long t0;
    private final CompletableFuture<Boolean> prepared = new CompletableFuture<>();
    private final CompletableFuture<Boolean> ended = new CompletableFuture<>();
    private final Schedule schedule;
    private final FrameRecord frames = new FrameRecord();
    // Guarded by this (the player's event thread writes, the main loop reads).
    private int items;
    private long preparedMs = -1;
    private boolean failed;
    private boolean failedAtEnd;  // an error after which the player still reports its end
    private boolean mainStarted, mainCompleted;
    private int preAd = -1;       // the pre-roll ad playing, or -1
    private int itemsStarted;
    private volatile long startNs;
    private int[] pings;          // {sent, lost} with an ad tag, read before the release

    PlayCommand(Options options, long t0) {
        this.options = options;
        this.t0 = t0;
        this.schedule = new Schedule(options);
    }

    long sinceStartMs() { return TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - t0); }

    /** The app's window callbacks, as an activity with a SurfaceView writes them. */
    static final class Window implements SurfaceHolder.Callback {
        final NMediaPlayer mp;

        Window(NMediaPlayer mp) { this.mp = mp; }

        @Override public void surfaceCreated(SurfaceHolder holder) { mp.setSurface(holder.getSurface()); }

        @Override public void surfaceChanged(SurfaceHolder holder, int format, int width, int height) {
            mp.changeVideoSize(width, height);
        }

        @Override public void surfaceDestroyed(SurfaceHolder holder) { mp.setSurface(null); }
    }

    int run(String source) throws Exception {
        NMediaPlayer mp = new NMediaPlayer();
        Window window = new Window(mp);
        EGLUtil.setSurfaceSize(options.surfaceWidth, options.surfaceHeight);
        EGLUtil.changeSurface(options.surfaceWidth, options.surfaceHeight);
        EGLUtil.holder().addCallback(window);
        EGLUtil.setFrameSink((w, h, rgba) -> frames.presented(System.nanoTime(), currentItem(), w, h, rgba));
        mp.setOnEventListener(this::onEvent);
        mp.setOnPreparedListener(p -> {
            startNs = System.nanoTime();
            p.start();
        });
        int status = 1;
        boolean played = false;  // prepared: a run to sum up, as nplayer sums up only those
        try {
            if (!options.caFile.isEmpty()) mp.setTrustedCertificates(options.caFile);
            mp.setMaxVideoBitrate(options.maxBitrateKbps);
            mp.setVideoOrientation(options.orientation);
            mp.setVideoScalingMode(options.scaling);
            mp.changeVideoSize(options.surfaceWidth, options.surfaceHeight);
            mp.setAdSkipOffset((int) options.adSkipOffsetMs);
            mp.setMidRollsEnabled(options.midRolls);
            if (!options.adTag.isEmpty()) mp.setAdTagUrl(options.adTag);
            if (options.adMaxKbps > 0) mp.setAdMaxBitrate(options.adMaxKbps);
            mp.setAdLoudness(options.adLoudness);
            mp.setLooping(options.loopMs > 0);
            mp.setPlaybackSpeed(options.speed);
            mp.setDataSource(source);
            for (String url : options.postAds) mp.addPostADUrl(url);
            mp.prepareAsync();
            if (prepared.get(PREPARE_TIMEOUT_S, TimeUnit.SECONDS)) {
                played = true;
                playLoop(mp);
                status = succeeded() ? 0 : 1;
                // The last pings (an ad's completion) are a moment behind its end.
                if (!options.adTag.isEmpty()) pings = mp.getAdPings(LAST_PINGS_WAIT_MS);
            }
        } catch (TimeoutException e) {
            System.err.println("nplayer-java: not prepared within " + PREPARE_TIMEOUT_S + " s");
        } catch (RuntimeException e) {
            System.err.println("nplayer-java: " + e);
        } finally {
            mp.release();
            EGLUtil.holder().removeCallback(window);
            EGLUtil.setFrameSink(null);
        }
        if (played) summary(status);
        if (played && !options.frames.isEmpty()) frames.write(options.frames, startNs);
        return status;
    }

    private synchronized boolean succeeded() { return ended.isDone() && !failed; }

    private synchronized boolean running() { return !ended.isDone() && (!failed || failedAtEnd); }

    private synchronized int currentItem() { return Math.max(0, itemsStarted - 1); }

    private synchronized boolean mainPlaying() { return mainStarted && !mainCompleted; }

    private synchronized int preAd() { return preAd; }

    private void playLoop(NMediaPlayer mp) throws Exception {
        while (running()) {
            try {
                ended.get(STEP_MS, TimeUnit.MILLISECONDS);
            } catch (TimeoutException stillPlaying) {
                // the step's time
            }
            if (options.loopMs > 0 && sinceStartMs() >= options.loopMs) mp.setLooping(false);
            int position = mp.getCurrentPosition();
            schedule.skipAds(mp, preAd(), position);
            schedule.step(mp, position, sinceStartMs(), mainPlaying());
        }
    }

    private void summary(int status) {
        StringBuilder line = new StringBuilder();
        long first = frames.firstAfter(startNs);
        synchronized (this) {
            line.append("completed=").append(status == 0 ? 1 : 0).append(" items=").append(items);
            if (pings != null) line.append(" pings=").append(pings[0]).append(" pings_lost=").append(pings[1]);
            line.append(" pictures=").append(frames.count()).append(" prepared_ms=").append(preparedMs)
                    .append(" first_picture_ms=").append(first < 0 || startNs == 0 ? -1 : (first - startNs) / 1_000_000);
        }
        line.append(schedule.surfaceKeys(frames));
        line.append(" wall_s=").append(sinceStartMs() / 1000.0);
        System.out.println(options.porcelain ? "summary " + line : "summary: " + line);
    }

    private synchronized void onEvent(NMediaPlayer mp, int what, int arg1, int arg2) {
        long at = sinceStartMs();
        if (options.porcelain) {
            System.out.println("event " + at + " " + what + " " + arg1 + " " + arg2);
        } else if (what != NMediaPlayer.MEDIA_POSITION && what != NMediaPlayer.MEDIA_DOWNLOAD_SPEED) {
            System.out.printf("[%7.3f s] %s (%d)%n", at / 1000.0, EventCatalogue.text(what, arg1, arg2), what);
        }
        System.out.flush();
        heard(what, arg1);
        EventCatalogue.Run run = EventCatalogue.run(what);
        if (what == NMediaPlayer.MEDIA_PREPARED && preparedMs < 0) {
            preparedMs = at;
            prepared.complete(true);
        }
        if (run.fails()) {
            failed = true;
            failedAtEnd |= run == EventCatalogue.Run.FAILS_AT_END;
            prepared.complete(false);
            if (run == EventCatalogue.Run.FAILS) ended.complete(false);
        }
        if (run == EventCatalogue.Run.ENDS) ended.complete(true);
    }

    /** What the run keeps of an event: items played, which item plays, the pre-roll ad. */
    private void heard(int what, int arg1) {
        if (what == NMediaPlayer.MEDIA_AD_COMPLETED || what == NMediaPlayer.MEDIA_MAIN_COMPLETED) ++items;
        if (what == NMediaPlayer.MEDIA_AD_STARTED || what == NMediaPlayer.MEDIA_STARTED) ++itemsStarted;
        if (what == NMediaPlayer.MEDIA_STARTED) mainStarted = true;
        if (what == NMediaPlayer.MEDIA_MAIN_COMPLETED) mainCompleted = true;
        // Ads started before the main video are the pre-roll ones.
        if (what == NMediaPlayer.MEDIA_AD_STARTED && !mainStarted) preAd = arg1;
        if (what == NMediaPlayer.MEDIA_AD_COMPLETED || what == NMediaPlayer.MEDIA_AD_VIEWER_SKIPPED
                || what == NMediaPlayer.MEDIA_STARTED) {
            preAd = -1;
        }
    }

    /** The presented pictures, as EGLUtil's frame sink hands them over on the drawing threads. */
    static final class FrameRecord {
        record Frame(long atNs, int item, int r, int g, int b) {}

        private final List<Frame> frames = new ArrayList<>();

        synchronized void presented(long atNs, int item, int width, int height, byte[] rgba) {
            int centre = ((height / 2) * width + width / 2) * 4;
            if (rgba == null || centre + 2 >= rgba.length) {
                frames.add(new Frame(atNs, item, -1, -1, -1));
            } else {
                frames.add(new Frame(atNs, item, rgba[centre] & 0xff, rgba[centre + 1] & 0xff, rgba[centre + 2] & 0xff));
            }
        }

        synchronized int count() { return frames.size(); }

        /** The first picture presented at or after `fromNs`, or -1. */
        synchronized long firstAfter(long fromNs) {
            for (Frame f : frames)
                if (f.atNs() >= fromNs) return f.atNs();
            return -1;
        }

        /**
         * nplayer's --frames lines, `T_MS ITEM PTS_MS R G B`, from the start: this side hears
         * no picture's media time, so PTS_MS is -1.
         */
        synchronized void write(String file, long startNs) throws IOException {
            try (PrintWriter out = new PrintWriter(Files.newBufferedWriter(Path.of(file)))) {
                for (Frame f : frames) {
                    out.printf("%.1f %d -1 %d %d %d%n", (f.atNs() - startNs) / 1e6, f.item(), f.r(), f.g(), f.b());
                }
            }
        }
    }

    /**
     * The options' seeks, pauses, surface changes and ad skips, fired as nplayer's
     * ActionSchedule fires them: each once, when the position first reaches its mark.
     */
    static final class Schedule {
        private final Options options;
        private final boolean[] seekDone, pauseDone, goneDone, skipDone, skipRefused;
        private long resumeAtMs = -1, surfaceBackAtMs = -1;
        private final List<Long> surfaceGivenNs = new ArrayList<>();

        Schedule(Options options) {
            this.options = options;
            seekDone = new boolean[options.seeks.size()];
            pauseDone = new boolean[options.pauses.size()];
            goneDone = new boolean[options.surfaceGones.size()];
            skipDone = new boolean[options.adSkips.size()];
            skipRefused = new boolean[options.adSkips.size()];
        }

        void step(NMediaPlayer mp, int position, long now, boolean mainPlaying) {
            for (int i = 0; i < seekDone.length; ++i) {
                if (seekDone[i] || position < options.seeks.get(i)[1]) continue;
                seekDone[i] = true;
                mp.seekTo((int) options.seeks.get(i)[0]);
            }
            // A pause ends before the next may begin, so pauses never overlap.
            if (resumeAtMs >= 0 && now >= resumeAtMs) {
                resumeAtMs = -1;
                mp.start();
            }
            for (int i = 0; i < pauseDone.length; ++i) {
                if (pauseDone[i] || resumeAtMs >= 0 || position < options.pauses.get(i)[0]) continue;
                pauseDone[i] = true;
                mp.pause();
                resumeAtMs = now + options.pauses.get(i)[1];
            }
            // The surface comes back before the next may go; the window's callbacks tell the
            // player, the app's way (surfaceDestroyed first, surfaceCreated after).
            if (surfaceBackAtMs >= 0 && now >= surfaceBackAtMs) {
                surfaceBackAtMs = -1;
                surfaceGivenNs.add(System.nanoTime());
                EGLUtil.createSurface(options.surfaceWidth, options.surfaceHeight);
            }
            for (int i = 0; i < goneDone.length; ++i) {
                if (goneDone[i] || surfaceBackAtMs >= 0 || !mainPlaying || position < options.surfaceGones.get(i)[0])
                    continue;
                goneDone[i] = true;
                EGLUtil.destroySurface();
                surfaceBackAtMs = now + options.surfaceGones.get(i)[1];
            }
        }

        /**
         * --skip-ad: once the pre-roll ad's own position has reached its mark, tried at each
         * step while that ad plays until the player takes it (the ad becomes skippable on the
         * player's event thread, which a busy machine can hold back past the offset); a
         * refusal is told once.
         */
        void skipAds(NMediaPlayer mp, int preAd, int position) {
            for (int i = 0; i < skipDone.length; ++i) {
                long[] skip = options.adSkips.get(i);
                if (skipDone[i] || skip[0] != preAd || position < skip[1]) continue;
                if (mp.skipAd()) {
                    skipDone[i] = true;
                } else if (!skipRefused[i]) {
                    skipRefused[i] = true;
                    System.out.println("nplayer-java: ad " + skip[0] + " not skippable at " + position + " ms");
                }
            }
        }

        /** nplayer's surface_first_picture_ms: the longest wait of a new surface for its picture. */
        String surfaceKeys(FrameRecord frames) {
            if (options.surfaceGones.isEmpty()) return "";
            double worstMs = -1;
            for (long given : surfaceGivenNs) {
                long first = frames.firstAfter(given);
                if (first < 0) return " surface_first_picture_ms=-1";
                worstMs = Math.max(worstMs, (first - given) / 1e6);
            }
            return String.format(" surface_first_picture_ms=%.1f", worstMs);
        }
    }
}
