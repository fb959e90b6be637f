// Game code of the sound tests: the game-wide sound natives and attached sounds, from Java.
public class WorldSound
{
    // A wave streamed by id: what each native answers, and what an id of 0 answers.
    public static String Waves(GameObject game, String file)
    {
        StringBuilder out = new StringBuilder();
        int id = game.PlayWave(file);
        out.append("id ").append(id).append(" playing ").append(game.IsPlayingWave(id));
        out.append(" length ").append(game.GetWaveDuration(id)).append(" of file ").append(game.GetWaveDuration(file));
        out.append(" | id 0 playing ").append(game.IsPlayingWave(0)).append(" length ").append(game.GetWaveDuration(0));
        game.SetWaveVolume(id, 0.5f);
        game.StopWave(id);
        out.append(" | stopped ").append(game.IsPlayingWave(id));
        out.append(" | missing ").append(game.PlayWave("missing.wav")).append(" ").append(game.GetWaveDuration("missing.wav"));
        return out.toString();
    }

    public static void LoadTemplates(GameObject game, String list)
    {
        game.LoadSoundTemplates(list);
    }

    public static int Attach(ControlObject object, String file)
    {
        return object.AttachSound(file);
    }

    public static void MoveTo(ControlObject object, float x, float y, float z)
    {
        object.SetPosition(new Vector(x, y, z));
    }

    public static boolean IsSoundPlaying(ControlObject object, int handle)
    {
        return object.IsSoundPlaying(handle);
    }

    public static void DeleteAllSounds(GameObject game)
    {
        game.DeleteAllSounds();
    }

    // PlaySound at an object, with a volume, and at a point.
    public static void Play(GameObject at, String file, float volume, Vector point)
    {
        if (point != null)
            at.PlaySound(file, volume, point);
        else if (volume >= 0.0f)
            at.PlaySound(file, volume);
        else
            at.PlaySound(file);
    }

    public static void PlayLongName(GameObject at)
    {
        StringBuilder name = new StringBuilder();
        for (int i = 0; i < 1100; ++i)
            name.append('x');
        at.PlaySound(name.toString());
    }

    public static String CD(GameObject game)
    {
        game.CDInitialize();
        game.CDAddTrack("menu", 2);
        game.CDPlayGroup("menu");
        game.CDStop();
        game.CDPause();
        game.CDResume();
        game.CDRegisterNotificationObject(null);
        game.CDRegisterNotificationObject(game);
        game.PlayMusic("missing.wav");
        game.StopMusic();
        return "initialised " + game.CDIsInitialized();
    }

    // The CD player started from Java: a group of two tracks, a receiver of its trouble.
    public static String CDStart(GameObject game, GameObject receiver)
    {
        game.CDInitialize();
        game.CDAddTrack("menu", 2);
        game.CDAddTrack("menu", 3);
        game.CDAddTrack("level", 3);
        game.CDPlayGroup("menu");
        game.CDRegisterNotificationObject(receiver);
        return "initialised " + game.CDIsInitialized();
    }

    // The music paused (CDStop pauses too), then a group asked for: the new one, or null for the
    // last one again.
    public static void CDPauseAndPlay(GameObject game, String group)
    {
        game.CDStop();
        game.CDPlayGroup(group);
    }

    // The group asked for last, again from its first track.
    public static void CDReplay(GameObject game)
    {
        game.CDPlayGroup(null);
    }
}
