package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vanto.nplayer.NMediaPlayer;
import com.vanto.nplayer.RegisterCodec;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.Enumeration;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import javax.tools.JavaCompiler;
import javax.tools.ToolProvider;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Loading the library: its two tables register, and without the RegisterCodec class the
 * load fails as a whole, however complete NMediaPlayer is. Each load runs in a JVM of its
 * own, with -Xcheck:jni, since a VM loads a library once.
 */
class LoadTest {
    /** A program for the child VM: loads the library through NMediaPlayer, prints the outcome. */
    public static final class LoadProbe {
        public static void main(String[] args) {
            try {
                new NMediaPlayer().release();
                System.out.println("loaded");
            } catch (Throwable t) {
                Throwable cause = t.getCause() != null ? t.getCause() : t;
                System.out.println("failed " + cause.getClass().getName() + " " + cause.getMessage());
            }
        }
    }

    @TempDir Path dir;

    @Test
    void registerCodecNativesDoNothingAndReturn() {
        new NMediaPlayer().release();  // loads the library, which binds RegisterCodec's natives
        RegisterCodec.native_avcodec_register_all();
        RegisterCodec.native_av_register_all();
    }

    @Test
    void loadsWithBothClassesAndFailsWithoutRegisterCodec() throws Exception {
        Path full = dir.resolve("full");
        Path lacking = dir.resolve("lacking");
        unpack(full, false);
        unpack(lacking, true);
        assertEquals("loaded", runChild(full));
        String without = runChild(lacking);
        // The class lookup's own error (a NoClassDefFoundError for want of the class) is what
        // the VM reports for the refused load.
        assertEquals("failed java.lang.ClassNotFoundException com.vanto.nplayer.RegisterCodec", without);
    }

    /**
     * native_init, run by NMediaPlayer's static initialiser, on a class that lacks what it
     * looks up: {text replaced in NMediaPlayer.java, replacement, the exception it throws}.
     */
    static final String[][] INIT_ROWS = {
        {"private int mNativeContext;", "private long mNativeContext;",
            "java.lang.RuntimeException native_init: NMediaPlayer has no int field mNativeContext"},
        {"private static void postEventFromNative(Object playerRef,", "private static void postEvent(Object playerRef,",
            "java.lang.RuntimeException native_init: NMediaPlayer has no static method postEventFromNative(Object, int, int, int, Object)"},
    };

    @Test
    void nativeInitNamesWhatTheClassLacks() throws Exception {
        Path full = dir.resolve("full");
        unpack(full, false);
        String source = Files.readString(Path.of(System.getProperty("nplayer.source"),
                "jni/java/com/vanto/nplayer/NMediaPlayer.java"));
        JavaCompiler javac = ToolProvider.getSystemJavaCompiler();
        for (String[] row : INIT_ROWS) {
            assertTrue(source.contains(row[0]), row[0]);
            Path variant = dir.resolve("variant" + row[0].hashCode());
            Path java = variant.resolve("src/com/vanto/nplayer/NMediaPlayer.java");
            Files.createDirectories(java.getParent());
            Files.writeString(java, source.replace(row[0], row[1]));
            Path classes = variant.resolve("classes");
            assertEquals(0, javac.run(null, null, null, "-d", classes.toString(), "-cp", full.toString(), java.toString()));
            // The variant's NMediaPlayer classes replace the real ones.
            for (Path c : Files.list(classes.resolve("com/vanto/nplayer")).toList()) {
                Files.copy(c, full.resolve("com/vanto/nplayer").resolve(c.getFileName()), StandardCopyOption.REPLACE_EXISTING);
            }
            assertEquals("failed " + row[2], runChild(full));
            unpack(full, false);
        }
    }

    /** The binding's jars and this test's classes, as plain class files. */
    private void unpack(Path to, boolean withoutRegisterCodec) throws IOException {
        for (String jar : System.getProperty("nplayer.classpath").split(":")) {
            try (JarFile file = new JarFile(jar)) {
                for (Enumeration<JarEntry> e = file.entries(); e.hasMoreElements();) {
                    JarEntry entry = e.nextElement();
                    if (entry.isDirectory() || !entry.getName().endsWith(".class")) continue;
                    if (withoutRegisterCodec && entry.getName().equals("com/vanto/nplayer/RegisterCodec.class")) continue;
                    Path out = to.resolve(entry.getName());
                    Files.createDirectories(out.getParent());
                    try (InputStream in = file.getInputStream(entry)) {
                        Files.copy(in, out, StandardCopyOption.REPLACE_EXISTING);
                    }
                }
            }
        }
    }

    private String runChild(Path classes) throws Exception {
        ProcessBuilder pb = new ProcessBuilder(System.getProperty("nplayer.java"), "-Xcheck:jni",
                "-Djava.library.path=" + System.getProperty("java.library.path"),
                "-cp", classes.toString(), LoadProbe.class.getName());
        pb.redirectErrorStream(true);
        Process p = pb.start();
        String out = new String(p.getInputStream().readAllBytes()).trim();
        p.waitFor();
        System.out.println(out);
        String[] lines = out.split("\n");
        return lines[lines.length - 1];
    }
}
