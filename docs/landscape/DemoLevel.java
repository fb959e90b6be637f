// The demo's level file names this class for its level: the level is a MyLandLevel too.
public class DemoLevel extends MyLandLevel
{
}
