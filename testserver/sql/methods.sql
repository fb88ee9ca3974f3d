-- Member functions of object types (CREATE TYPE BODY). Each is a function
-- of the schema ora$method named as the method, whose first parameter SELF
-- is of the type's composite: calls of one name in SQL tell the types apart
-- by it.
SET search_path = ora, oracle, pg_catalog, public;

CREATE SCHEMA ora$method;

-- The member functions of a type (before its body is made again, and when
-- the body or the type goes).
CREATE FUNCTION ora.drop_type_methods(p_owner text, p_name text) RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    f record;
BEGIN
    FOR f IN SELECT p.oid::regprocedure AS sig
             FROM pg_proc p JOIN ora.object_types t ON t.owner = p_owner AND t.type_name = p_name
             WHERE p.pronamespace = CAST('ora$method' AS regnamespace) AND p.pronargs > 0 AND p.proargtypes[0] = t.pg_oid
    LOOP
        EXECUTE 'DROP ROUTINE ' || f.sig;
    END LOOP;
END $$;
