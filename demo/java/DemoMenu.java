// The demo's opening menu: a level of its own that shows only sprites. A background picture
// (640 x 480, drawn as tiles), a title and a line under it in TrueType fonts, two buttons that
// light up under the cursor, a short movie in the corner, and the cursor itself, which follows the
// display's mouse position.
public class DemoMenu extends Module
{
    TestGame game;
    Sprite cursor;
    DemoMovie movie;

    // Fonts and sprites; the game activates the menu afterwards.
    public void Build(TestGame owner)
    {
        game = owner;
        if (!LoadFont("Title", "DejaVu Sans", 56) || !LoadFont("Small", "DejaVu Sans", 18)
            || !LoadFont("Button", "DejaVu Sans", 24))
            LogLine("DemoMenu: a font did not load");

        // The backdrop holds the rest; it hears the mouse so that its buttons can.
        Sprite backdrop = NewSprite(0.0f, 0.0f, 640.0f, 480.0f);
        if (!backdrop.SetBackground("data/interface/menu.tga"))
            LogLine("DemoMenu: no background picture");
        backdrop.ProcessMouse(true);
        AddSprite(backdrop);

        backdrop.AddChild(NewLabel(60.0f, 80.0f, "Title", new float[] {1.0f, 0.85f, 0.35f}, "&TITLE&"));
        backdrop.AddChild(NewLabel(135.0f, 30.0f, "Small", new float[] {0.8f, 0.8f, 0.95f}, "&SUBTITLE&"));

        int texture = backdrop.AddTexture("data/interface/button.tga");
        backdrop.AddChild(NewButton("start", "&START&", texture, 200.0f));
        backdrop.AddChild(NewButton("quit", "&QUIT&", texture, 280.0f));

        movie = (DemoMovie) CreateObject("DemoMovie");
        movie.Start(Sprite.MOVIE_AT_POSITION);
        AddSprite(movie);

        cursor = NewSprite(1.0f, 1.0f, 16.0f, 16.0f);
        Rect whole = new Rect();
        whole.fRight = 1.0f;
        whole.fBottom = 1.0f;
        cursor.SetTexture(cursor.AddTexture("data/interface/cursor.tga", true, false), whole);
        cursor.MoveTop();
        AddSprite(cursor);
    }

    Sprite NewSprite(float x, float y, float width, float height)
    {
        Sprite sprite = (Sprite) CreateObject("Sprite");
        sprite.SetPos(new Vector(x, y, 0.0f));
        sprite.SetSize(new Vector(width, height, 0.0f));
        sprite.Show();
        return sprite;
    }

    // A line of text across the screen, centred.
    Sprite NewLabel(float y, float height, String font, float[] colour, String text)
    {
        Sprite label = NewSprite(0.0f, y, 640.0f, height);
        label.SetFont(font);
        label.SetTextColor(colour[0], colour[1], colour[2], 1.0f);
        label.SetTextPosFlags(Sprite.TEXT_MIDDLE | Sprite.TEXT_CENTER);
        label.DisplayText(text);
        return label;
    }

    DemoButton NewButton(String choice, String label, int texture, float y)
    {
        DemoButton button = (DemoButton) CreateObject("DemoButton");
        button.SetPos(new Vector(220.0f, y, 0.0f));
        button.SetSize(new Vector(200.0f, 50.0f, 0.0f));
        button.Setup(game, choice, label, texture);
        button.Show();
        return button;
    }

    // The cursor is drawn where the display's cursor is.
    public void OnFrame()
    {
        if (movie != null)
            movie.Loop();
        if (cursor == null)
            return;
        Vector at = cursor.GetMousePos();
        cursor.SetPos(new Vector(at.fX, at.fZ, 0.0f));
    }
}
