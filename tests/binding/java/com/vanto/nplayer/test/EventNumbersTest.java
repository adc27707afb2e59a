package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import com.vanto.nplayer.NMediaPlayer;
import java.io.IOException;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Map;
import java.util.TreeMap;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;

/**
 * The Java event constants are the native ones: every NPLAYER_APP_X of NEvents.h is
 * NMediaPlayer.MEDIA_X with the same number, and NMediaPlayer has no MEDIA_ constant the
 * native side does not send; likewise the ad milestones and the break kinds.
 */
class EventNumbersTest {
    /** The NEvents.h constants named `prefix`X, by X, leaving out those in `except`. */
    private static Map<String, Integer> natives(String prefix, String except) throws IOException {
        String header = Files.readString(Path.of(System.getProperty("nplayer.source"),
                "jni/libnplayer/interface/NEvents.h"));
        Map<String, Integer> found = new TreeMap<>();
        Matcher m = Pattern.compile("\\b" + prefix + "(\\w+)\\s*=\\s*(-?\\d+)").matcher(header);
        while (m.find())
            if (!m.group(1).equals(except)) found.put(m.group(1), Integer.parseInt(m.group(2)));
        return found;
    }

    /** NMediaPlayer's int constants named `prefix`X, by X, leaving out those beginning `except`. */
    private static Map<String, Integer> javas(String prefix, String except) throws IllegalAccessException {
        Map<String, Integer> found = new TreeMap<>();
        for (Field f : NMediaPlayer.class.getFields()) {
            int mods = f.getModifiers();
            String name = f.getName();
            if (!name.startsWith(prefix) || !Modifier.isStatic(mods) || f.getType() != int.class) continue;
            if (except != null && name.startsWith(except)) continue;
            found.put(name.substring(prefix.length()), f.getInt(null));
        }
        return found;
    }

    @Test
    void javaConstantsAreTheNativeEventNumbers() throws Exception {
        Map<String, Integer> events = natives("NPLAYER_APP_", null);
        assertFalse(events.isEmpty(), "no NPLAYER_APP_ events read from NEvents.h");
        assertEquals(events, javas("MEDIA_", "MEDIA_ERROR_"));
    }

    /** MEDIA_ERROR_X is NPLAYER_CAUSE_X; the unknown cause is 0 and has no constant. */
    @Test
    void javaErrorExtrasAreTheNativeCauses() throws Exception {
        assertEquals(natives("NPLAYER_CAUSE_", "UNKNOWN"), javas("MEDIA_ERROR_", null));
    }

    /** The ad milestones of MEDIA_AD_PROGRESS: NPLAYER_AD_MILESTONE_X is AD_MILESTONE_X. */
    @Test
    void adMilestonesAreTheNativeOnes() throws Exception {
        Map<String, Integer> natives = natives("NPLAYER_AD_MILESTONE_", null);
        assertEquals(5, natives.size());
        assertEquals(natives, javas("AD_MILESTONE_", null));
    }

    /** The kinds of MEDIA_BREAK_STARTED and _ENDED: NPLAYER_BREAK_X is BREAK_X. */
    @Test
    void breakKindsAreTheNativeOnes() throws Exception {
        Map<String, Integer> natives = natives("NPLAYER_BREAK_", null);
        assertEquals(3, natives.size());
        assertEquals(natives, javas("BREAK_", null));
    }
}
