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
 * native side does not send; likewise the ad milestones.
 */
class EventNumbersTest {
    private static Map<String, Integer> nativeConstants(String prefix) throws IOException {
        String header = Files.readString(Path.of(System.getProperty("nplayer.source"),
                "jni/libnplayer/interface/NEvents.h"));
        Map<String, Integer> events = new TreeMap<>();
        Matcher m = Pattern.compile("\\b" + prefix + "(\\w+)\\s*=\\s*(-?\\d+)").matcher(header);
        while (m.find()) events.put(m.group(1), Integer.parseInt(m.group(2)));
        return events;
    }

    private static Map<String, Integer> javaConstants(String prefix) throws IllegalAccessException {
        Map<String, Integer> events = new TreeMap<>();
        for (Field f : NMediaPlayer.class.getFields()) {
            int mods = f.getModifiers();
            if (!f.getName().startsWith(prefix) || !Modifier.isStatic(mods) || f.getType() != int.class)
                continue;
            events.put(f.getName().substring(prefix.length()), f.getInt(null));
        }
        return events;
    }

    @Test
    void javaConstantsAreTheNativeEventNumbers() throws Exception {
        Map<String, Integer> natives = nativeConstants("NPLAYER_APP_");
        assertFalse(natives.isEmpty(), "no NPLAYER_APP_ events read from NEvents.h");
        assertEquals(natives, javaConstants("MEDIA_"));
    }

    /** The ad milestones of MEDIA_AD_PROGRESS: NPLAYER_AD_MILESTONE_X is AD_MILESTONE_X. */
    @Test
    void adMilestonesAreTheNativeOnes() throws Exception {
        Map<String, Integer> natives = nativeConstants("NPLAYER_AD_MILESTONE_");
        assertEquals(5, natives.size());
        assertEquals(natives, javaConstants("AD_MILESTONE_"));
    }
}
