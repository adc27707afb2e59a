package android.view;

/**
 * The desktop JVM's stand-in for Android's Surface: the type, which the player's native
 * signature names, and whether it is still valid. Pictures go where the EGL helper class
 * draws them.
 */
public class Surface {
    private volatile boolean valid = true;

    public Surface() {}

    /** False once the window it belonged to went away (or it was released). */
    public boolean isValid() { return valid; }

    public void release() { valid = false; }
}
