package android.view;

/**
 * The desktop JVM's stand-in for Android's Surface: only the type, which the player's
 * native signature names. Pictures go where the EGL helper class draws them.
 */
public class Surface {
    public Surface() {}
}
