package com.vanto.nplayer.test;

import com.vanto.nplayer.EGLUtil;
import java.util.ArrayList;
import java.util.List;

/**
 * A frame sink that names the colour at the centre of each presented frame, so a test can
 * tell from pixels which clip of tests/binding/make_binding_media.sh was on the surface.
 */
public final class Colours implements EGLUtil.FrameSink {
    /** Largest distance per channel from a clip's colour; H.264 and YUV->RGB move it a little. */
    static final int TOLERANCE = 40;
    static final Object[][] KNOWN = {
        {"red", 255, 0, 0}, {"green", 0, 255, 0}, {"blue", 0, 0, 255}, {"white", 255, 255, 255}, {"black", 0, 0, 0},
    };

    private final List<String> seen = new ArrayList<>();

    public static String name(int r, int g, int b) {
        for (Object[] k : KNOWN) {
            if (Math.abs(r - (Integer) k[1]) <= TOLERANCE && Math.abs(g - (Integer) k[2]) <= TOLERANCE
                    && Math.abs(b - (Integer) k[3]) <= TOLERANCE) {
                return (String) k[0];
            }
        }
        return "other(" + r + "," + g + "," + b + ")";
    }

    @Override
    public synchronized void onFrame(int width, int height, byte[] rgba) {
        int at = ((height / 2) * width + width / 2) * 4;
        seen.add(name(rgba[at] & 0xff, rgba[at + 1] & 0xff, rgba[at + 2] & 0xff));
    }

    public synchronized int frames() { return seen.size(); }

    /** The frames of no clip's colour: black (a cleared surface) or a colour of none of them. */
    public synchronized List<String> strays() {
        List<String> strays = new ArrayList<>();
        for (String c : seen) {
            if (c.equals("black") || c.startsWith("other")) strays.add(c);
        }
        return strays;
    }

    /** The colours in the order they were shown, each run of equal frames once, black left out. */
    public synchronized List<String> runs() {
        List<String> runs = new ArrayList<>();
        for (String c : seen) {
            if (c.equals("black")) continue;
            if (runs.isEmpty() || !runs.get(runs.size() - 1).equals(c)) runs.add(c);
        }
        return runs;
    }
}
