// A state of a GameObject (GameObject.StateChanged). Handlers that a State subclass declares
// with the same name and signature are called on the state in place of the object.
public class State
{
}
