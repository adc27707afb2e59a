package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;

/**
 * The nplayer-java command: its porcelain event lines and exit status, for a playlist
 * played to its end, sources that cannot play, and bad usage; and, for the playlist, the
 * same event sequence as the nplayer command gives.
 */
class NplayerJavaTest {
    static final Set<Integer> MILESTONES = PlaylistPlaybackTest.MILESTONES;
    static final long RUN_BOUND_S = 120;
    /** Position ticks and countdowns: how many come depends on timing. */
    static final Set<Integer> PERIODIC = Set.of(2000, 1040, 2004);

    record Run(int status, List<String> lines, String stderr) {
        /** Every porcelain event as "WHAT ARG1 ARG2", but the periodic ones. */
        List<String> sequence() {
            List<String> out = new ArrayList<>();
            for (String l : lines) {
                String[] f = l.split(" ");
                if (f.length == 5 && f[0].equals("event") && !PERIODIC.contains(Integer.parseInt(f[2]))) {
                    out.add(f[2] + " " + f[3] + " " + f[4]);
                }
            }
            return out;
        }

        /** The porcelain milestones as "WHAT ARG1". */
        List<String> milestones() {
            List<String> out = new ArrayList<>();
            for (String l : lines) {
                String[] f = l.split(" ");
                if (f.length == 5 && f[0].equals("event") && MILESTONES.contains(Integer.parseInt(f[2]))) {
                    out.add(f[2] + " " + f[3]);
                }
            }
            return out;
        }
    }

    static Run run(String command, String... args) throws Exception {
        List<String> argv = new ArrayList<>();
        argv.add(Path.of(System.getProperty("nplayer.bin"), command).toString());
        argv.addAll(Arrays.asList(args));
        File err = File.createTempFile("nplayer-java", ".err");
        try {
            ProcessBuilder pb = new ProcessBuilder(argv).directory(new File(System.getProperty("nplayer.media")))
                    .redirectError(err);
            // A sanitizer runtime preloaded into this VM must not reach a program that has
            // its own linked in; nplayer-java's script sets what its VM needs.
            pb.environment().remove("LD_PRELOAD");
            Process p = pb.start();
            String out = new String(p.getInputStream().readAllBytes());
            assertTrue(p.waitFor(RUN_BOUND_S, TimeUnit.SECONDS));
            return new Run(p.exitValue(), out.isEmpty() ? List.of() : List.of(out.split("\n")), Files.readString(err.toPath()));
        } finally {
            err.delete();
        }
    }

    @Test
    void playsThePlaylistWithAPostRollToItsEnd() throws Exception {
        Run r = run("nplayer-java", "play", "@ads.txt", "--post-ad", "post.mp4", "--porcelain");
        assertEquals(0, r.status(), r.stderr());
        assertEquals(List.of("1000 0", "1011 0", "1012 0", "1011 1", "1012 1", "1017 0", "1018 0", "1001 0", "1011 0",
                "1012 0", "1019 0"), r.milestones());
        for (String l : r.lines()) {
            assertTrue(l.matches("event \\d+ -?\\d+ -?\\d+ -?\\d+") || l.startsWith("summary completed=1 items=4 "), l);
        }
        Run native_ = run("nplayer", "play", "@ads.txt", "--post-ad", "post.mp4", "--porcelain");
        assertEquals(0, native_.status(), native_.stderr());
        assertEquals(native_.sequence(), r.sequence());
    }

    /** A loopback port nothing listens on: bound by the system, then let go. */
    static int deadPort() throws Exception {
        try (java.net.ServerSocket s = new java.net.ServerSocket(0, 1, java.net.InetAddress.getLoopbackAddress())) {
            return s.getLocalPort();
        }
    }

    /**
     * Sources that cannot play, and one whose pictures cannot be decoded beside its sound:
     * the event that ends each, with its cause (Android's MEDIA_ERROR_* extra), and the exit
     * status; the nplayer command ends each with the same event and status.
     */
    @Test
    void eachSourceEndsWithTheSameEventAndCauseAsTheNativeCommand() throws Exception {
        Object[][] rows = {
            {"no-such-file.mp4", 1, "1006 0 -1004"},
            {Media.path("not_media.mp4"), 1, "1006 0 -1007"},
            {Media.path("unknown_codec.wav"), 1, "1007 0 -1010"},
            {"http://127.0.0.1:" + deadPort() + "/main.mp4", 1, "1006 0 -1004"},
            {Media.path("noised_video_only.mp4"), 1, "1002 0 -1007"},
        };
        for (Object[] row : rows) {
            String source = (String) row[0];
            Run java = run("nplayer-java", "play", source, "--porcelain");
            Run native_ = run("nplayer", "play", source, "--porcelain", "--no-video-output");
            assertEquals(row[1], java.status(), source + ": " + java.stderr());
            assertEquals(row[1], native_.status(), source + ": " + native_.stderr());
            List<String> j = java.sequence();
            List<String> n = native_.sequence();
            assertEquals(row[2], j.get(j.size() - 1), source + ": " + j);
            assertEquals(row[2], n.get(n.size() - 1), source + ": " + n);
        }
        // Beside sound, the pictures are reported and the sound plays to the end.
        Run r = run("nplayer-java", "play", Media.path("noised_video.mp4"), "--porcelain");
        assertEquals(0, r.status(), r.stderr());
        assertTrue(r.sequence().contains("1061 0 -1007"), r.sequence().toString());
        assertEquals(List.of("1018 0", "1001 0", "1019 0"),
                r.milestones().subList(r.milestones().size() - 3, r.milestones().size()));
        Run n = run("nplayer", "play", Media.path("noised_video.mp4"), "--porcelain", "--no-video-output");
        assertEquals(0, n.status(), n.stderr());
        assertTrue(n.sequence().contains("1061 0 -1007"), n.sequence().toString());
        // Beside pictures, the sound is reported once and the pictures play to the end.
        for (String command : new String[] {"nplayer-java", "nplayer"}) {
            Run s = command.equals("nplayer")
                    ? run(command, "play", Media.path("noised_audio.mp4"), "--porcelain", "--no-video-output")
                    : run(command, "play", Media.path("noised_audio.mp4"), "--porcelain");
            assertEquals(0, s.status(), command + ": " + s.stderr());
            assertEquals(1, s.sequence().stream().filter(e -> e.startsWith("1066 ")).count(), s.sequence().toString());
            assertTrue(s.sequence().contains("1066 0 -1007"), command + ": " + s.sequence());
        }
    }

    /** Both loop the 3 s main video for 4 s of wall time, then let it end: one completion. */
    @Test
    void bothLoopTheMainVideoAndThenEndOnce() throws Exception {
        for (String command : new String[] {"nplayer-java", "nplayer"}) {
            Run r = run(command, "play", "main.mp4", "--loop", "4000", "--porcelain");
            assertEquals(0, r.status(), command + ": " + r.stderr());
            long completions = r.lines().stream().filter(l -> l.matches("event \\d+ 1001 0 0")).count();
            assertEquals(1, completions, command + ": " + r.lines());
            String summary = r.lines().stream().filter(l -> l.startsWith("summary ")).findFirst().orElse("");
            double wall = Double.parseDouble(summary.replaceAll(".* wall_s=([0-9.]+).*", "$1"));
            assertTrue(wall >= 4.0, command + " ended before looping was turned off: " + summary);
        }
    }

    /** Both play the 3 s main video at twice its speed: done in well under its 3 s. */
    @Test
    void bothPlayAtTwiceTheSpeed() throws Exception {
        for (String command : new String[] {"nplayer-java", "nplayer"}) {
            Run r = run(command, "play", "main.mp4", "--speed", "2", "--porcelain");
            assertEquals(0, r.status(), command + ": " + r.stderr());
            long started = r.lines().stream().filter(l -> l.matches("event \\d+ 1017 0 0")).count();
            assertEquals(1, started, command + ": " + r.lines());
            long startMs = Long.parseLong(r.lines().stream().filter(l -> l.matches("event \\d+ 1017 0 0"))
                    .findFirst().orElseThrow().split(" ")[1]);
            long endMs = Long.parseLong(r.lines().stream().filter(l -> l.matches("event \\d+ 1001 0 0"))
                    .findFirst().orElseThrow().split(" ")[1]);
            assertTrue(endMs - startMs < 2500, command + " took " + (endMs - startMs) + " ms for 1.5 s of playing");
        }
    }

    /** Both bring each ad to the loudness asked for, and tell the same figures of it. */
    @Test
    void bothTellTheSameLoudnessOfEachAd() throws Exception {
        List<List<String>> told = new ArrayList<>();
        for (String command : new String[] {"nplayer-java", "nplayer"}) {
            Run r = run(command, "play", "@ads.txt", "--post-ad", "post.mp4", "--ad-loudness", "-23", "--porcelain");
            assertEquals(0, r.status(), command + ": " + r.stderr());
            List<String> loudness = new ArrayList<>();
            for (String e : r.sequence())
                if (e.matches("106[5-9] .*")) loudness.add(e);
            assertEquals(9, loudness.size(), command + ": " + loudness);
            told.add(loudness);
        }
        assertEquals(told.get(0), told.get(1));
    }

    @Test
    void failuresAndBadUsage() throws Exception {
        Object[][] rows = {
            {new String[] {"play", "no-such-file.mp4", "--porcelain"}, 1, "1006 0"},
            {new String[] {"play", "@no-such-list.txt"}, 1, null},
            {new String[] {"play", "main.mp4", "extra.mp4"}, 2, null},
            {new String[] {"play", ""}, 2, null},
            {new String[] {"show", "main.mp4"}, 2, null},
            {new String[] {"play", "main.mp4", "--post-ad"}, 2, null},
            {new String[] {"play", "main.mp4", "--loud"}, 2, null},
            {new String[] {"play", "main.mp4", "--loop", "0"}, 2, null},
            {new String[] {"play", "main.mp4", "--loop", "soon"}, 2, null},
            {new String[] {"play", "main.mp4", "--speed", "3"}, 2, null},
            {new String[] {"play", "main.mp4", "--speed", "fast"}, 2, null},
            {new String[] {"play", "main.mp4", "--ad-loudness", "-70"}, 2, null},
            {new String[] {"play", "main.mp4", "--ad-loudness", "loud"}, 2, null},
        };
        for (Object[] row : rows) {
            String[] args = (String[]) row[0];
            Run r = run("nplayer-java", args);
            assertEquals(row[1], r.status(), String.join(" ", args) + ": " + r.stderr());
            if (row[2] != null) assertTrue(r.lines().stream().anyMatch(l -> l.matches("event \\d+ " + row[2] + " -1004")),
                    r.lines().toString());
            if ((Integer) row[1] == 2) assertTrue(r.stderr().contains("usage: nplayer-java play"), r.stderr());
            assertEquals(row[1], run("nplayer", args).status(), "nplayer " + String.join(" ", args));
        }
    }
}
