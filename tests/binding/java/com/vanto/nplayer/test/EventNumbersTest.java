package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vanto.nplayer.EventCatalogue;
import com.vanto.nplayer.NMediaPlayer;
import java.io.IOException;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.TreeSet;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;

/**
 * The Java side and both commands against the native event catalogue, as the source tree
 * holds it: every event the app hears is NMediaPlayer.MEDIA_X with its number, and nothing
 * else is; likewise the break kinds, ad milestones and causes; the rows the commands read
 * have each event's family, run and line; and `nplayer events` and `nplayer-java events`
 * print the same lines. Each difference is named.
 */
class EventNumbersTest {
    static final Pattern EVENT_ROW = Pattern.compile(
            "(?m)^NPLAYER_EVENT\\((\\w+), (-?\\d+), (\\w+), (\\w+), (\\w+), \"(.*)\"\\)$");

    static String catalogue() throws IOException {
        return Files.readString(Path.of(System.getProperty("nplayer.source"),
                "jni/libnplayer/interface/NEventCatalogue.def"));
    }

    /** The catalogue's event rows the app hears, as MEDIA_X -> number. */
    static Map<String, Integer> appEvents(String table) {
        Map<String, Integer> found = new TreeMap<>();
        Matcher m = EVENT_ROW.matcher(table);
        while (m.find())
            if (!m.group(3).equals("ENGINE")) found.put("MEDIA_" + m.group(1), Integer.parseInt(m.group(2)));
        return found;
    }

    /** The catalogue's rows of one kind (BREAK, MILESTONE, CAUSE) as `javaPrefix`X -> number. */
    static Map<String, Integer> named(String table, String kind, String javaPrefix) {
        Map<String, Integer> found = new TreeMap<>();
        Matcher m = Pattern.compile("(?m)^NPLAYER_" + kind + "\\((\\w+), (-?\\d+), \".*\"\\)$").matcher(table);
        while (m.find())
            if (!m.group(1).equals("UNKNOWN")) found.put(javaPrefix + m.group(1), Integer.parseInt(m.group(2)));
        return found;
    }

    /** NMediaPlayer's public static ints whose names begin `prefix`, leaving out `except`. */
    static Map<String, Integer> javas(String prefix, String except) throws IllegalAccessException {
        Map<String, Integer> found = new TreeMap<>();
        for (Field f : NMediaPlayer.class.getFields()) {
            String name = f.getName();
            if (!name.startsWith(prefix) || !Modifier.isStatic(f.getModifiers()) || f.getType() != int.class) continue;
            if (except != null && name.startsWith(except)) continue;
            found.put(name, f.getInt(null));
        }
        return found;
    }

    /** Each name whose number differs, or that only one side has: "NAME: table T, java J". */
    static List<String> differences(Map<String, Integer> table, Map<String, Integer> java) {
        List<String> out = new ArrayList<>();
        TreeSet<String> names = new TreeSet<>(table.keySet());
        names.addAll(java.keySet());
        for (String name : names) {
            Integer t = table.get(name), j = java.get(name);
            if (t == null || !t.equals(j)) out.add(name + ": table " + (t == null ? "none" : t) + ", java " + (j == null ? "none" : j));
        }
        return out;
    }

    @Test
    void javaConstantsAreTheCataloguesNumbers() throws Exception {
        String table = catalogue();
        Map<String, Integer> events = appEvents(table);
        assertTrue(events.size() > 20, "the catalogue's rows were not read: " + events);
        assertEquals(List.of(), differences(events, javas("MEDIA_", "MEDIA_ERROR_")));
        assertEquals(List.of(), differences(named(table, "CAUSE", "MEDIA_ERROR_"), javas("MEDIA_ERROR_", null)));
        assertEquals(List.of(), differences(named(table, "MILESTONE", "AD_MILESTONE_"), javas("AD_MILESTONE_", null)));
        assertEquals(List.of(), differences(named(table, "BREAK", "BREAK_"), javas("BREAK_", null)));
    }

    /** The comparison names what differs: a number changed, a constant the table lacks. */
    @Test
    void aDeliberateMismatchIsNamed() throws Exception {
        Map<String, Integer> java = javas("MEDIA_", "MEDIA_ERROR_");
        String table = catalogue().replace("NPLAYER_EVENT(STALLED, 2004,", "NPLAYER_EVENT(STALLED, 2014,")
                .replaceAll("(?m)^NPLAYER_EVENT\\(DOWNLOAD_SPEED,.*$", "");
        assertEquals(List.of("MEDIA_DOWNLOAD_SPEED: table none, java 2006", "MEDIA_STALLED: table 2014, java 2004"),
                differences(appEvents(table), java));
    }

    /** The rows the commands read: each app event's family, run and text as the table has them. */
    @Test
    void rowsAreTheCataloguesRows() throws Exception {
        Matcher m = EVENT_ROW.matcher(catalogue());
        List<String> table = new ArrayList<>();
        while (m.find()) {
            if (m.group(3).equals("ENGINE")) continue;
            String run = m.group(5).equals("ENDS_ENGINE") ? "GOES_ON" : m.group(5);
            table.add(m.group(2) + " " + m.group(1) + " " + m.group(4) + " " + run + " " + m.group(6));
        }
        List<String> rows = new ArrayList<>();
        for (EventCatalogue.Row r : EventCatalogue.rows())
            rows.add(r.what + " " + r.name + " " + r.family + " " + r.run + " " + r.text);
        assertEquals(table, rows);
        assertFalse(EventCatalogue.run(NMediaPlayer.MEDIA_COMPLETED).fails());
        assertEquals(EventCatalogue.Run.ENDS, EventCatalogue.run(NMediaPlayer.MEDIA_ALL_COMPLETED));
    }

    /** Both commands name every event, and say what ends a run, in the same words. */
    @Test
    void bothCommandsListTheSameEvents() throws Exception {
        NplayerJavaTest.Run nplayer = NplayerJavaTest.run("nplayer", "events");
        NplayerJavaTest.Run java = NplayerJavaTest.run("nplayer-java", "events");
        assertEquals(0, nplayer.status(), nplayer.stderr());
        assertEquals(0, java.status(), java.stderr());
        assertEquals(appEvents(catalogue()).size(), nplayer.lines().size(), String.join("\n", nplayer.lines()));
        assertEquals(nplayer.lines(), java.lines());
    }
}
