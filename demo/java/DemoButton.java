// A button of the demo's menu: a sprite with a label that lights up while the cursor is over it
// (the lit half of its texture, white text) and tells the game its choice when clicked.
public class DemoButton extends Sprite
{
    TestGame game;
    String sChoice;
    String sLabel;
    Rect rStanding = new Rect();
    Rect rLit = new Rect();

    public void Setup(TestGame owner, String choice, String label, int texture)
    {
        game = owner;
        sChoice = choice;
        sLabel = label;
        rStanding.fRight = 1.0f;
        rStanding.fBottom = 0.5f;
        rLit.fRight = 1.0f;
        rLit.fTop = 0.5f;
        rLit.fBottom = 1.0f;
        SetTexture(texture, rStanding);
        SetFont("Button");
        SetTextPosFlags(TEXT_MIDDLE | TEXT_CENTER);
        Light(false);
        ProcessMouse(true);
    }

    void Light(boolean lit)
    {
        SetTextureCoords(lit ? rLit : rStanding);
        if (lit)
            SetTextColor(1.0f, 1.0f, 1.0f, 1.0f);
        else
            SetTextColor(0.75f, 0.9f, 0.9f, 1.0f);
        DisplayText(sLabel);
    }

    public void OnMouseEnter(float x, float y)
    {
        Light(true);
    }

    public void OnMouseLeave(float x, float y)
    {
        Light(false);
    }

    public void OnLBUp(float x, float y)
    {
        LogLine("DemoButton: \"" + sChoice + "\" clicked at (" + (int) x + ", " + (int) y + ")");
        game.OnMenuChoice(sChoice);
    }
}
