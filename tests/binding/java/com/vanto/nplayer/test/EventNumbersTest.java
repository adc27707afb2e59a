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
 * native side does not send.
 */
class EventNumbersTest {
    private static Map<String, Integer> nativeAppEvents() throws IOException {
        String header = Files.readString(Path.of(System.getProperty("nplayer.source"),
                "jni/libnplayer/interface/NEvents.h"));
        Map<String, Integer> events = new TreeMap<>();
        Matcher m = Pattern.compile("\\bNPLAYER_APP_(\\w+)\\s*=\\s*(-?\\d+)").matcher(header);
        while (m.find()) events.put(m.group(1), Integer.parseInt(m.group(2)));
        return events;
    }

    private static Map<String, Integer> javaEvents() throws IllegalAccessException {
        Map<String, Integer> events = new TreeMap<>();
        for (Field f : NMediaPlayer.class.getFields()) {
            int mods = f.getModifiers();
            if (!f.getName().startsWith("MEDIA_") || !Modifier.isStatic(mods) || f.getType() != int.class)
                continue;
            events.put(f.getName().substring("MEDIA_".length()), f.getInt(null));
        }
        return events;
    }

    @Test
    void javaConstantsAreTheNativeEventNumbers() throws Exception {
        Map<String, Integer> natives = nativeAppEvents();
        assertFalse(natives.isEmpty(), "no NPLAYER_APP_ events read from NEvents.h");
        assertEquals(natives, javaEvents());
    }
}
