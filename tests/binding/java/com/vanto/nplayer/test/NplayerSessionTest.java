package com.vanto.nplayer.test;

import static com.vanto.nplayer.test.NplayerJavaTest.run;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.concurrent.CompletableFuture;
import org.junit.jupiter.api.Test;

/**
 * nplayer-java as a road of nplayer's session: for the same runs both print the same event
 * lines, end with the same status and sum up with the same keys; both say the same of each
 * mistake in the options, and nplayer-java refuses by name the options NMediaPlayer has no
 * counterpart for.
 */
class NplayerSessionTest {
    /** The events whose place among the others is fixed: they must come in the same order. */
    static final Set<Integer> ORDERED = Set.of(4, 1000, 1001, 1002, 1005, 1006, 1007, 1009, 1011, 1012, 1017, 1018,
            1019, 1052, 1053, 1054, 1055);
    static final java.util.regex.Pattern HUMAN_EVENT = java.util.regex.Pattern.compile("^\\[ *[0-9.]+ s\\] (.*) \\((\\d+)\\)$");

    /**
     * A human run's event lines without their times: those of ORDERED in order, and every
     * other code's lines in their own order (when two different events fall on the same
     * instant, which comes first is the machine's), periodic ones left out.
     */
    static Map<String, List<String>> humanLines(NplayerJavaTest.Run r) {
        Map<String, List<String>> out = new TreeMap<>();
        for (String l : r.lines()) {
            java.util.regex.Matcher m = HUMAN_EVENT.matcher(l);
            if (!m.matches()) continue;
            int what = Integer.parseInt(m.group(2));
            if (NplayerJavaTest.PERIODIC.contains(what)) continue;
            out.computeIfAbsent(ORDERED.contains(what) ? "ordered" : m.group(2), k -> new ArrayList<>()).add(m.group(1));
        }
        return out;
    }

    /** The summary's keys, in order. */
    static List<String> summaryKeys(NplayerJavaTest.Run r) {
        List<String> keys = new ArrayList<>();
        for (String l : r.lines()) {
            if (!l.startsWith("summary")) continue;
            for (String field : l.replaceFirst("^summary:? ", "").split(" ")) keys.add(field.split("=")[0]);
        }
        return keys;
    }

    /**
     * The same runs through both commands, at once: the same event lines (each event's name
     * and arguments as its human line says them), the same exit status, and the summary keys
     * of nplayer-java among nplayer's in the same order. The sources go through the playlist
     * player in both (a playlist, or a post-roll ad), as nplayer-java always plays.
     */
    @Test
    void bothCommandsPrintTheSameLinesForTheSameRun() throws Exception {
        Object[][] rows = {
            {0, new String[] {"@ads.txt", "--post-ad", "post.mp4"}},
            {0, new String[] {"@ads.txt", "--ad-skip-offset", "500", "--skip-ad", "1:700", "--scaling", "3"}},
            {0, new String[] {"main.mp4", "--post-ad", "post.mp4", "--seek", "2500@500", "--pause", "1000:300",
                    "--surface-gone", "200:150", "--surface", "320x180", "--orientation", "1"}},
            {1, new String[] {"no-such-file.mp4", "--post-ad", "post.mp4"}},
        };
        for (Object[] row : rows) {
            List<String> args = new ArrayList<>(List.of("play"));
            args.addAll(Arrays.asList((String[]) row[1]));
            String[] argv = args.toArray(new String[0]);
            CompletableFuture<NplayerJavaTest.Run> java = CompletableFuture.supplyAsync(() -> runUnchecked("nplayer-java", argv));
            NplayerJavaTest.Run native_ = run("nplayer", argv);
            NplayerJavaTest.Run j = java.get();
            String name = String.join(" ", argv);
            assertEquals(row[0], native_.status(), name + ": " + native_.stderr());
            assertEquals(row[0], j.status(), name + ": " + j.stderr());
            assertEquals(humanLines(native_), humanLines(j), name);
            List<String> nativeKeys = summaryKeys(native_);
            List<String> javaKeys = summaryKeys(j);
            assertEquals(nativeKeys.isEmpty(), javaKeys.isEmpty(), name + ": " + j.lines());
            assertTrue(nativeKeys.containsAll(javaKeys), name + ": " + javaKeys + " against " + nativeKeys);
            List<String> inOrder = new ArrayList<>(nativeKeys);
            inOrder.retainAll(javaKeys);
            assertEquals(inOrder, javaKeys, name);
        }
    }

    /** Bad usage: both say the same of each mistake; what NMediaPlayer cannot do is refused by name. */
    @Test
    void bothRefuseTheSameMistakesAndJavaRefusesWhatItCannotDoByName() throws Exception {
        String[][] mistakes = {
            {"play", "main.mp4", "--speed", "3"},
            {"play", "main.mp4", "--seek", "5"},
            {"play", "main.mp4", "--skip-ad", "x:1"},
            {"play", "main.mp4", "--scaling", "4"},
            {"play", "main.mp4", "--surface", "0x10"},
            {"play", "main.mp4", "--bogus"},
            {"play", "main.mp4", "--pause"},
            {"play", "main.mp4", "--max-bitrate", "-5"},
        };
        for (String[] args : mistakes) {
            NplayerJavaTest.Run j = run("nplayer-java", args);
            NplayerJavaTest.Run n = run("nplayer", args);
            assertEquals(2, j.status(), String.join(" ", args));
            assertEquals(2, n.status(), String.join(" ", args));
            assertEquals(n.stderr().lines().findFirst().orElse("").replace("nplayer:", ""),
                    j.stderr().lines().findFirst().orElse("").replace("nplayer-java:", ""), String.join(" ", args));
        }
        for (String[] refused : new String[][] {{"--wav", "x.wav"}, {"--no-video-output"}, {"--snapshot", "0:x.png"},
                {"--audio-latency", "100"}, {"--heard", "x.wav"}}) {
            List<String> args = new ArrayList<>(List.of("play", "main.mp4"));
            args.addAll(Arrays.asList(refused));
            NplayerJavaTest.Run j = run("nplayer-java", args.toArray(new String[0]));
            assertEquals(2, j.status(), args.toString());
            assertTrue(j.stderr().startsWith("nplayer-java: " + refused[0] + " has no NMediaPlayer counterpart"), j.stderr());
            assertFalse(j.stderr().contains("  " + refused[0] + " "), "the usage lists " + refused[0]);
        }
    }

    /**
     * Every option nplayer's table marks for both commands is taken by nplayer-java as by
     * nplayer: an empty value is refused by both in the same words (a row added to the table
     * without its parsing on the Java side says something else).
     */
    @Test
    void everyOptionOfTheTableForBothIsParsedByBoth() throws Exception {
        String table = java.nio.file.Files.readString(java.nio.file.Path.of(System.getProperty("nplayer.source"),
                "tools/nplayer/NplayerOptions.def"));
        java.util.regex.Matcher m = java.util.regex.Pattern.compile(
                "(?m)^NPLAYER_OPTION\\(\"([-a-z]+)\", \"([^\"]*)\", JAVA, ").matcher(table);
        int checked = 0;
        while (m.find()) {
            if (m.group(2).isEmpty()) continue;  // a flag: nothing to refuse
            String[] args = {"play", "main.mp4", m.group(1), ""};
            NplayerJavaTest.Run j = run("nplayer-java", args);
            NplayerJavaTest.Run n = run("nplayer", args);
            assertEquals(2, n.status(), m.group(1));
            assertEquals(2, j.status(), m.group(1) + ": " + j.stderr());
            assertEquals(n.stderr().lines().findFirst().orElse("").replace("nplayer:", ""),
                    j.stderr().lines().findFirst().orElse("").replace("nplayer-java:", ""), m.group(1));
            ++checked;
        }
        assertTrue(checked >= 10, checked + " options read from the table");
    }

    static NplayerJavaTest.Run runUnchecked(String command, String... args) {
        try {
            return run(command, args);
        } catch (Exception e) {
            throw new IllegalStateException(e);
        }
    }

}
