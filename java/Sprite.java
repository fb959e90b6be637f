// A rectangle of a level's 2D overlay: a textured quad, a background picture, a text and a
// movie, drawn over the level's views in pixels from the top left of the screen (y grows
// downward). Sprites are added to their level's display with GameObject.AddSprite or to another
// sprite with AddChild; a new sprite is hidden.
//
// The engine calls, when the sprite processes that kind of event (ProcessMouse, ProcessKb,
// ProcessJoy) and the method is defined:
//   OnMouseMove(float x, float y, int buttons), OnMouseMoveOut(float x, float y, int buttons),
//   OnMouseEnter(float x, float y), OnMouseLeave(float x, float y),
//   OnLBUp, OnLBDown, OnRBUp, OnRBDown, OnLBUpOut, OnLBDownOut, OnRBUpOut, OnRBDownOut
//   (float x, float y), OnKeyPressed(int key, char c), OnKeyReleased(int key, char c),
//   OnInputJoyButton(int joystick, int button, boolean pressed),
//   OnInputJoyAxis(int joystick, int axis, float value), OnMovieFinished().
public class Sprite extends GameObject
{
    // Text placement flags (SetTextPosFlags), or'ed: up and down, across, and wrapping; of two
    // of a group, the larger wins.
    /** The text's top at the sprite's top edge. */
    public static final int TEXT_TOP = 0x01;
    /** The text's middle at the sprite's middle. */
    public static final int TEXT_MIDDLE = 0x02;
    /** The text's top half its height above the sprite's bottom edge. */
    public static final int TEXT_BOTTOM = 0x04;
    /** The text's left end at the sprite's left edge. */
    public static final int TEXT_LEFT = 0x10;
    /** The text centred across the sprite. */
    public static final int TEXT_CENTER = 0x20;
    /** The text's right end at the sprite's right edge. */
    public static final int TEXT_RIGHT = 0x40;
    /** The text broken into lines at the sprite's width (between words) and at line feeds. */
    public static final int TEXT_WRAP = 0x100;

    // Layout modes of movies (PlayAVI).
    /** Centred on the screen, at the frame's own size. */
    public static final int MOVIE_CENTRED = 0;
    /** As wide as the screen, centred, keeping the frame's proportions. */
    public static final int MOVIE_SCREEN_WIDTH = 1;
    /** The whole screen. */
    public static final int MOVIE_FULL_SCREEN = 2;
    /** At the screen's top left-hand corner, at the frame's own size. */
    public static final int MOVIE_AT_POSITION = 3;

    public native void PlayAVI(String file, int layoutMode);
    public native void StopAVI();
    public native boolean HasTexture();
    public native boolean IsVisible();
    public native void Hide();
    public native void Show();
    public native Vector GetPos();
    public native Vector GetTextExtent(String text);
    public native void SetPos(Vector position);
    public native void SetRotation(float degrees);
    public native float GetRotation();
    public native void SetRelativePos(Vector position);
    public native Vector GetSize();
    public native void SetSize(Vector size);
    public native void AddChild(Sprite child);
    public native void DetachFromParent();
    public native int AddTexture(String file);
    public native int AddTexture(String file, boolean clamp, boolean filter);
    public native boolean SetBackground(String file);
    public native int GetBackgroundWidth();
    public native int GetBackgroundHeight();
    public native void SetTexture(int texture, Rect rect);
    public native void SetTextureCoords(Rect rect);
    public native void SetNoTexture();
    public native void ReleaseTexture(int texture);
    public native void ProcessMouse(boolean process);
    public native void ProcessKb(boolean process);
    public native void ProcessJoy(boolean process);
    public native boolean ProcessingMouse();
    public native boolean ProcessingKb();
    public native boolean ProcessingJoy();
    public native boolean SetFont(String name);
    public native void DisplayText(String text);
    public native void SetTextColor(float r, float g, float b, float a);
    public native void SetTextPos(float x, float y);
    public native void MoveTop();
    public native void SetTextPosFlags(int flags);
    public native Vector GetMousePos();
    public native void CaptureMouse();
    public native void ClearCaptureMouse();
    public native void SetAlpha(float alpha);
    public native void SetBackgroundAlpha(float alpha);
    public native void SetBlendingMode(int state);
}
