// Records every input event it is given as "name kind ..." and can change the requests while an
// event is being delivered, as a game's handler might.
public class InputProbe extends GameObject
{
    public boolean bUnregisterOnKey;
    public InputProbe registerOnKey;

    public void OnInputKey(int key, boolean pressed, char character)
    {
        Recorder.Add(GetName() + " key " + key + (pressed ? " down " : " up ") + (int) character);
        if (registerOnKey != null)
        {
            registerOnKey.RegisterKeyRequest();
            registerOnKey = null;
        }
        if (bUnregisterOnKey)
            UnregisterKeyRequest();
    }

    public void OnInputMouseAxis(int axis, int movement)
    {
        Recorder.Add(GetName() + " axis " + axis + " " + movement);
    }

    public void OnInputMouseButton(int button, int value)
    {
        Recorder.Add(GetName() + " button " + button + " " + value);
    }

    public void OnInputJoyAxis(int joystick, int axis, float value)
    {
        Recorder.Add(GetName() + " joy " + joystick + " axis " + axis + " " + value);
    }

    public void OnInputJoyButton(int joystick, int button, boolean pressed)
    {
        Recorder.Add(GetName() + " joy " + joystick + " button " + button + " " + pressed);
    }

    public void RequestAll()
    {
        RegisterKeyRequest();
        RegisterMouseAxisRequest();
        RegisterMouseButtonRequest();
        RegisterJoyAxisRequest();
        RegisterJoyButtonRequest();
    }
}
