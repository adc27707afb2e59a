package com.vanto.nplayer.test;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/** The clips that tests/binding/make_binding_media.sh made for this build tree. */
public final class Media {
    private Media() {}

    public static String path(String name) {
        return Paths.get(System.getProperty("nplayer.media"), name).toString();
    }

    /** The playlist: two 2 s pre-roll ads (red, green) and a 3 s main video (blue). */
    public static String playlist() throws IOException {
        return Files.readString(Path.of(path("ads.txt")));
    }
}
