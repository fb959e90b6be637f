// Property values, one case per sequence or named definition.
public class FXValues extends FX
{
    public FXValues()
    {
        Sequence("RandomAlpha");
        Expl();
        RandomAlpha();
        v(0.2);
        v(0.8);
        v(0.9);

        Sequence("RandomSize");
        Expl();
        RandomSize();
        v(1, 3);

        Sequence("RandomPosition");
        Expl();
        RandomPosition();
        v(-1, -2, -3);
        v(1, 2, 3);

        Sequence("Keys101");
        Expl();
        Alpha();
        for (int i = 0; i < 101; ++i)
            v(i);

        Sequence("LightPosition");
        Light();
        Position();
        v(1, 2, 3);

        Sequence("OnlyLight");
        Light();

        Sequence("Empty");

        Sequence("TwoKeys");
        Expl();
        Size();
        v(2, 4);
        SymCoords(1);

        Sequence("Unrotated");
        Expl();
        SymCoords(0);
        Size();
        v(2, 4);

        Sequence("NoSeqDuration");
        Expl();
        SeqDuration(250);
        Sequence("NoSeqDuration");

        Rain("RainSize");
        Size();
        v(5, 6);
        v(7, 8);
        Alpha();
        v(0.5);

        ParticleSystem("Pieces");
        Particle(3);
        MeshPieces(new Vector(2.7f, 3, 1.2f));
        EmiterContinuous(1);
        ParticleLifeTime(40);
    }
}
