package com.vanto.nplayer.tools;

import com.vanto.nplayer.EGLUtil;
import com.vanto.nplayer.EventCatalogue;
import com.vanto.nplayer.NMediaPlayer;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;

/**
 * nplayer-java: plays one data source through NMediaPlayer in this JVM, drawing into
 * EGLUtil's headless surface, and prints each event as the nplayer command does.
 *   nplayer-java play SOURCE [--post-ad URL]... [--speed X] [--loop FOR_MS] [--mid-rolls] [--porcelain]
 * Exit status: 0 the whole data source played, 1 an error event ended playback, 2 bad usage.
 */
public final class PlayCommand {
    /** How long a prepare may take before the command gives up on it, as nplayer does. */
    static final long PREPARE_TIMEOUT_S = 60;

    static final String USAGE = "usage: nplayer-java play SOURCE [--post-ad URL]... [--speed X] [--loop FOR_MS] [--mid-rolls] [--porcelain]\n"
            + "  SOURCE           a path, a URL, or @FILE (the text of FILE, e.g. a playlist)\n"
            + "  --post-ad URL    a post-roll ad played after the main video (repeatable, in order)\n"
            + "  --speed X        play the main video at X times its speed (0.5..2), pitch kept\n"
            + "  --loop FOR_MS    loop the main video for FOR_MS of wall time, then let it end\n"
            + "  --mid-rolls      play the playlist's MID_AD entries as breaks inside the main video\n"
            + "  --porcelain      machine-readable output\n";

    static final class Options {
        String source;
        final List<String> postAds = new ArrayList<>();
        long loopMs;
        float speed = 1f;
        boolean midRolls;
        boolean porcelain;
    }

    /** The options, or null after printing why they are wrong. */
    static Options parse(String[] args) {
        Options o = new Options();
        if (args.length == 0 || !args[0].equals("play")) return usage("the only command is 'play'");
        for (int i = 1; i < args.length; ++i) {
            String a = args[i];
            if (a.equals("--porcelain")) {
                o.porcelain = true;
            } else if (a.equals("--post-ad")) {
                if (++i >= args.length) return usage("--post-ad needs a value");
                o.postAds.add(args[i]);
            } else if (a.equals("--speed")) {
                if (++i >= args.length) return usage("--speed needs a value");
                try {
                    o.speed = Float.parseFloat(args[i]);
                } catch (NumberFormatException e) {
                    o.speed = Float.NaN;
                }
                if (!(o.speed >= 0.5f && o.speed <= 2f)) return usage("--speed takes a number from 0.5 to 2");
            } else if (a.equals("--mid-rolls")) {
                o.midRolls = true;
            } else if (a.equals("--loop")) {
                if (++i >= args.length) return usage("--loop needs a value");
                try {
                    o.loopMs = Long.parseLong(args[i]);
                } catch (NumberFormatException e) {
                    o.loopMs = -1;
                }
                if (o.loopMs <= 0) return usage("--loop takes FOR_MS, a number of milliseconds above 0");
            } else if (a.startsWith("--")) {
                return usage("unknown option " + a);
            } else if (a.isEmpty()) {
                return usage("SOURCE is empty");  // setDataSource refuses it, as nplayer does
            } else if (o.source == null) {
                o.source = a;
            } else {
                return usage("more than one SOURCE");
            }
        }
        if (o.source == null) return usage("no SOURCE");
        return o;
    }

    static Options usage(String why) {
        System.err.print("nplayer-java: " + why + "\n" + USAGE);
        return null;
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
        Options o = parse(args);
        if (o == null) System.exit(2);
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
    private final CompletableFuture<Integer> prepared = new CompletableFuture<>();
    private final CompletableFuture<Integer> ended = new CompletableFuture<>();
    private int items;
    // An error was heard after which the player still reports its end.
    private boolean failedAtEnd;
    private long preparedMs = -1;

    PlayCommand(Options options, long t0) {
        this.options = options;
        this.t0 = t0;
    }

    long sinceStartMs() { return TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - t0); }

    int run(String source) throws Exception {
        NMediaPlayer mp = new NMediaPlayer();
        mp.setOnEventListener(this::onEvent);
        mp.setOnPreparedListener(NMediaPlayer::start);
        int status = 1;
        try {
            mp.setLooping(options.loopMs > 0);
            mp.setPlaybackSpeed(options.speed);
            mp.setMidRollsEnabled(options.midRolls);
            if (options.loopMs > 0) {
                long left = Math.max(0, options.loopMs - sinceStartMs());
                Thread off = new Thread(() -> {
                    try {
                        Thread.sleep(left);
                        mp.setLooping(false);
                    } catch (InterruptedException | IllegalStateException ended) {
                        // released first: nothing loops any more
                    }
                }, "nplayer-java loop");
                off.setDaemon(true);
                off.start();
            }
            mp.setDataSource(source);
            for (String url : options.postAds) mp.addPostADUrl(url);
            mp.prepareAsync();
            prepared.get(PREPARE_TIMEOUT_S, TimeUnit.SECONDS);
            status = ended.get();
        } catch (TimeoutException e) {
            System.err.println("nplayer-java: not prepared within " + PREPARE_TIMEOUT_S + " s");
        } catch (RuntimeException e) {
            System.err.println("nplayer-java: " + e);
        } finally {
            mp.release();
        }
        String line = "completed=" + (status == 0 ? 1 : 0) + " items=" + items + " pictures="
                + EGLUtil.presentedFrames() + " prepared_ms=" + preparedMs + " wall_s=" + sinceStartMs() / 1000.0;
        System.out.println(options.porcelain ? "summary " + line : "summary: " + line);
        return status;
    }

    private synchronized void onEvent(NMediaPlayer mp, int what, int arg1, int arg2) {
        long at = sinceStartMs();
        if (options.porcelain) {
            System.out.println("event " + at + " " + what + " " + arg1 + " " + arg2);
        } else if (what != NMediaPlayer.MEDIA_POSITION && what != NMediaPlayer.MEDIA_DOWNLOAD_SPEED) {
            System.out.printf("[%7.3f s] %s (%d)%n", at / 1000.0, EventCatalogue.text(what, arg1, arg2), what);
        }
        System.out.flush();
        if (what == NMediaPlayer.MEDIA_AD_COMPLETED || what == NMediaPlayer.MEDIA_MAIN_COMPLETED) ++items;
        if (what == NMediaPlayer.MEDIA_PREPARED && preparedMs < 0) preparedMs = at;
        if (what == NMediaPlayer.MEDIA_PREPARED) prepared.complete(0);
        EventCatalogue.Run run = EventCatalogue.run(what);
        if (run == EventCatalogue.Run.FAILS_AT_END) failedAtEnd = true;
        if (run == EventCatalogue.Run.ENDS) ended.complete(failedAtEnd ? 1 : 0);
        if (run == EventCatalogue.Run.FAILS) {
            prepared.complete(1);
            ended.complete(1);
        }
    }
}
