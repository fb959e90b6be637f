import java.lang.reflect.Field;
import java.util.ArrayList;

// Helpers of the engine's field editor, found by reflection.
public class Debug
{
    /** The names of the fields of the class and its ancestors that begin with the prefix. */
    public static String[] CompleteFieldMember(Class<?> type, String prefix)
    {
        ArrayList<String> names = new ArrayList<String>();
        for (Class<?> c = type; c != null; c = c.getSuperclass())
            for (Field field : c.getDeclaredFields())
                if (field.getName().startsWith(prefix) && !names.contains(field.getName()))
                    names.add(field.getName());
        return names.toArray(new String[0]);
    }

    /** Whether the named class or one of its ancestors declares the field. */
    public static boolean CheckClassMember(String className, String fieldName)
    {
        try
        {
            for (Class<?> c = Class.forName(className); c != null; c = c.getSuperclass())
                for (Field field : c.getDeclaredFields())
                    if (field.getName().equals(fieldName))
                        return true;
        }
        catch (ClassNotFoundException e)
        {
        }
        return false;
    }
}
