// The game: it makes the level when the engine is up, and Escape ends the run.
public class MyScene extends Game
{
    static final int KEY_ESCAPE = 0x01;

    public void OnPreInitialize(String[] args)
    {
        SetGameName("My first scene");
    }

    public void OnInitialize()
    {
        MyLevel level = (MyLevel) CreateObject("MyLevel");
        level.Build();
        level.Activate();      // only active levels are updated and drawn
        RegisterKeyRequest();  // OnInputKey below hears the keys from now on
    }

    public void OnInputKey(int key, boolean pressed, char character)
    {
        if (key == KEY_ESCAPE && pressed)
            ExitGame();
    }
}
