// The demo's short movie (a turning pinwheel, made by the demo's build with the engine's AVI
// recorder), over and over: a movie that has run out is gone after its frame, so it starts again
// with the next one. Drawn over the sprites added before it.
public class DemoMovie extends Sprite
{
    static final String sFile = "data/movies/pinwheel.avi";
    int nLayout = MOVIE_AT_POSITION;
    boolean bEnded = false;

    // A layout mode of Sprite: MOVIE_AT_POSITION puts it in the top left-hand corner.
    public void Start(int layout)
    {
        nLayout = layout;
        SetSize(new Vector(128.0f, 96.0f, 0.0f));
        MoveTop();
        PlayAVI(sFile, nLayout);
        Show();
    }

    public void OnMovieFinished()
    {
        bEnded = true;
    }

    // From its owner's frame.
    public void Loop()
    {
        if (!bEnded)
            return;
        bEnded = false;
        PlayAVI(sFile, nLayout);
    }
}
